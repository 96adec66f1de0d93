// IniSettings.cpp -- the block window's INI file.
//
// Trap: WritePrivateProfileStringW writes the ANSI code page unless the
// file already starts with a UTF-16 byte order mark, so the file is made
// with one: a Cyrillic path survives.

#include "IniSettings.h"

#include "WideText.h"

#include <windows.h>
#include <shlobj.h>

namespace {

// The settings file: %APPDATA%\Tavolsk\tavolsk-blocks.ini, the folder made
// if need be.  APPDATA as the environment says it first, as everything else
// a user starts finds it; the shell's own answer when it is not set.
std::wstring SettingsFile()
{
    std::wstring folder;
    if (const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0); size > 1) {
        folder.resize(size);
        folder.resize(::GetEnvironmentVariableW(L"APPDATA", folder.data(), size));
    } else {
        wchar_t known[MAX_PATH] = {};
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, known)))
            folder = known;
    }
    if (folder.empty())
        return {};
    folder += L"\\Tavolsk";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\tavolsk-blocks.ini";
    // A new file with the UTF-16 mark, so that values are written in UTF-16;
    // CREATE_NEW leaves a file that is there alone.
    const HANDLE made = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (made != INVALID_HANDLE_VALUE) {
        const wchar_t mark = 0xFEFF;
        DWORD written = 0;
        ::WriteFile(made, &mark, sizeof mark, &written, nullptr);
        ::CloseHandle(made);
    }
    return file;
}

// "folders/images" is [folders] images in the INI file.
void SplitKey(const std::string& key, std::wstring& section, std::wstring& name)
{
    const std::size_t slash = key.find('/');
    section = Wide(slash == std::string::npos ? std::string("general") : key.substr(0, slash));
    name = Wide(slash == std::string::npos ? key : key.substr(slash + 1));
}

} // namespace

void IniSettings::Open() { file = SettingsFile(); }

std::string IniSettings::Value(const std::string& key) const
{
    if (file.empty())
        return {};
    std::wstring section, name;
    SplitKey(key, section, name);
    std::wstring value(32768, L'\0');
    value.resize(::GetPrivateProfileStringW(section.c_str(), name.c_str(), L"", value.data(),
                                            static_cast<DWORD>(value.size()), file.c_str()));
    return Utf8(value);
}

void IniSettings::SetValue(const std::string& key, const std::string& value)
{
    if (file.empty())
        return;
    std::wstring section, name;
    SplitKey(key, section, name);
    const std::wstring wide = Wide(value);
    ::WritePrivateProfileStringW(section.c_str(), name.c_str(), value.empty() ? nullptr : wide.c_str(),
                                 file.c_str());
}
