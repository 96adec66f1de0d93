// Fonts.h -- what both windows ask of the system's fonts.

#ifndef TAVOLSK_WIN32_FONTS_H
#define TAVOLSK_WIN32_FONTS_H

#include <windows.h>

// Whether the system has a font of this face that holds Cyrillic.  A face
// without it would draw every Russian text as boxes, and Windows would
// still hand it out when asked for by name, so it is asked for with
// RUSSIAN_CHARSET.
inline bool HasFace(const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = RUSSIAN_CHARSET;
    ::lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    const HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

#endif
