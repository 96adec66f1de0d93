// WideText.h -- UTF-8, which the shared layers speak, to the UTF-16 of the
// Win32 API and back, for what the windows show (the file layer's Utf16.h
// does it strictly, for names).  Both windows talk to Windows only through
// the wide functions: the ANSI code page cannot hold every path a user has.

#ifndef TAVOLSK_WIN32_WIDE_TEXT_H
#define TAVOLSK_WIN32_WIDE_TEXT_H

#include "Utf16.h"

#include <windows.h>

#include <string>

inline std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

inline std::string Utf8(const wchar_t* wide, int length)
{
    return length <= 0 ? std::string() : Narrow(wide, static_cast<std::size_t>(length));
}

inline std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), static_cast<int>(wide.size())); }

#endif
