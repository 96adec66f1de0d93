// FileDialogs.cpp -- the open and save dialogs of both Win32 windows.
//
// The old common dialog (OPENFILENAMEW) rather than IFileDialog: it needs
// no COM, which the main window never starts, and with OFN_EXPLORER it is
// the same Explorer-style dialog a user knows.

#include "FileDialogs.h"

#include "WideText.h"

#include <commdlg.h>

#include <algorithm>
#include <cwchar>
#include <vector>

std::optional<std::string> RunFileDialog(HWND owner, FileDialogKind kind, const FileDialogStart& start)
{
    // Room for the longest path Windows takes (32 767 units and the end);
    // MAX_PATH would refuse a deep folder's file with "name too long".  A
    // suggested name too long for it is left out, not cut.
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring suggested = Wide(start.name);
    if (suggested.size() < name.size())
        std::copy(suggested.begin(), suggested.end(), name.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = start.filter;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = start.folder.empty() ? nullptr : start.folder.c_str();
    dialog.lpstrTitle = start.title;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR |
                   (kind == FileDialogKind::Save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL picked = kind == FileDialogKind::Save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    if (!picked)
        return std::nullopt;
    return Utf8(name.data(), static_cast<int>(std::wcslen(name.data())));
}

std::wstring ExistingFolder(const std::string& folder)
{
    const std::wstring wide = Wide(folder);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return wide;
}
