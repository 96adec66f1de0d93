// FolderDialog.h -- the system's dialog for picking a folder, for the
// block window's unpacking and putting back from a folder.
//
// Apart from FileDialogs.h because it needs COM (the shell's file dialog
// in folder mode), which the main window does not link.

#ifndef TAVOLSK_WIN32_FOLDER_DIALOG_H
#define TAVOLSK_WIN32_FOLDER_DIALOG_H

#include <windows.h>

#include <optional>
#include <string>

// The folder the user picked, in UTF-8, or none if the user cancelled.
// Starts in folder when it is not "" (see ExistingFolder).  The shell's
// file dialog in folder mode where it can be made, its old folder browser
// where not.  The caller has started COM on its thread.
std::optional<std::string> RunFolderDialog(HWND owner, const std::wstring& title, const std::wstring& folder);

#endif
