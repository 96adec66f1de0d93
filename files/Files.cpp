// Files.cpp -- the parts of the file layer that need no system call of
// their own: what the standard library can say for both systems.

#include "Files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if none starts there.
std::size_t Utf8SequenceAt(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;                 // bytes the lead byte announces
    std::uint32_t least;                // smallest code point of that length
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string DisplayName(const std::string& path)
{
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = Utf8SequenceAt(path, i);
        const unsigned char lead = static_cast<unsigned char>(path[i]);
        // A control character would split the message's line, or a
        // terminal would act on it: shown by name, never as itself.  C1
        // controls (U+0080 to U+009F; NEL ends a line in some terminals)
        // are shown as their two bytes.
        const bool control = length == 1 ? lead < 0x20 || lead == 0x7F
                                         : length == 2 && lead == 0xC2 &&
                                               static_cast<unsigned char>(path[i + 1]) < 0xA0;
        if (control && lead == '\n') {
            shown += "\\n";
            ++i;
        } else if (control && lead == '\t') {
            shown += "\\t";
            ++i;
        } else if (length == 0 || control) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(path[i]));
            shown += escaped;
            ++i;
        } else {
            shown.append(path, i, length);
            i += length;
        }
    }
    return shown;
}

bool IsSameFile(const InputFile& input, const std::optional<FileIdentity>& output)
{
    return input.Size().has_value() && output && *output == input.Identity();
}

massiv ReadWholeFile(const std::string& path, std::size_t limit)
{
    return InputFile(path).ReadAll(limit);
}

NameKind KindOf(const std::string& path)
{
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path name = fs::u8path(path);   // paths are UTF-8 here, not the ANSI code page
#else
    const fs::path name(path);                // the bytes as they are
#endif
    std::error_code error;
    const fs::file_status followed = fs::status(name, error);
    if (fs::is_regular_file(followed))
        return NameKind::RegularFile;
    if (fs::exists(followed))
        return NameKind::Other;
    const fs::file_status own = fs::symlink_status(name, error);
    if (fs::is_symlink(own))
        return NameKind::DanglingLink;
    return fs::exists(own) ? NameKind::Other : NameKind::Missing;
}
