// Utf16.h -- UTF-8, which the program speaks everywhere, to the UTF-16 of
// the Win32 API and back.  Windows only; for the file layer's system calls
// and the command line's console alike.
//
// The trap: Widen is strict.  A text that is not UTF-8 cannot name a file
// Windows has, and converting it with replacement characters would name a
// different one; the caller refuses it (ERROR_NO_UNICODE_TRANSLATION).

#ifndef TAVOLSK_UTF16_H
#define TAVOLSK_UTF16_H

#ifndef _WIN32
#error "Utf16.h is for Windows only"
#endif

#include <windows.h>

#include <cstddef>
#include <string>

// UTF-16 for a system call; false if text is not UTF-8.
inline bool Widen(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return true;
}

// UTF-8 of length UTF-16 units (a lone surrogate becomes U+FFFD).
inline std::string Narrow(const wchar_t* text, std::size_t length)
{
    std::string narrow;
    if (length == 0)
        return narrow;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0)
        return narrow;
    narrow.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

#endif
