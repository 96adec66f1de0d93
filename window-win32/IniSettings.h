// IniSettings.h -- the block window's settings in an INI file of the
// user's: %APPDATA%\Tavolsk\tavolsk-blocks.ini.
//
// A key "folders/images" is the value images in the section [folders]; a
// key without a slash is in [general].
// Values are UTF-8 to the caller and UTF-16 in the file.

#ifndef TAVOLSK_WIN32_INI_SETTINGS_H
#define TAVOLSK_WIN32_INI_SETTINGS_H

#include <string>

class IniSettings {
public:
    // Finds the file, making its folder and the file itself if need be.
    // Without an APPDATA folder the settings are simply not kept: every
    // value reads "" and a new one is dropped.
    void Open();

    std::string Value(const std::string& key) const;
    // An empty value removes the key.
    void SetValue(const std::string& key, const std::string& value);

private:
    std::wstring file;
};

#endif
