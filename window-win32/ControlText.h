// ControlText.h -- text in and out of the block window's controls, and
// its width: small helpers its files share.

#ifndef TAVOLSK_WIN32_CONTROL_TEXT_H
#define TAVOLSK_WIN32_CONTROL_TEXT_H

#include "WideText.h"

#include <windows.h>

#include <string>

// The edit controls want CR LF between lines; the shared layers write "\n".
inline std::wstring WindowsLines(const std::string& text)
{
    std::wstring lines;
    for (wchar_t c : Wide(text)) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    return lines;
}

inline std::wstring WindowText(HWND control)
{
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

// In the font selected into context.
inline int TextWidth(HDC context, const std::wstring& text)
{
    SIZE size{};
    ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

#endif
