// FileDialogs.h -- the system's open and save dialogs, as both Win32
// windows run them.
//
// One place for the traps of GetOpenFileNameW and GetSaveFileNameW: the
// buffer for a long path, the flags that keep the program's current folder
// and ask before a file is overwritten.  What the dialog shows (its title,
// its filter, where it starts) stays each window's own choice.

#ifndef TAVOLSK_WIN32_FILE_DIALOGS_H
#define TAVOLSK_WIN32_FILE_DIALOGS_H

#include <windows.h>

#include <optional>
#include <string>

enum class FileDialogKind { Open, Save };

struct FileDialogStart {
    std::string name;       // UTF-8, the file name suggested; "" for none
    std::wstring folder;    // where the dialog opens; "" for the system's choice
    const wchar_t* title = nullptr;    // null: the system's own ("Открыть", "Сохранить как")
    const wchar_t* filter = nullptr;   // pairs of "text\0pattern\0", ending in "\0"; null: none
};

// The file the user picked, in UTF-8, or none if the user cancelled.  An
// open dialog takes only a file that exists; a save dialog asks before it
// names one that does.  Neither changes the program's current folder.
std::optional<std::string> RunFileDialog(HWND owner, FileDialogKind kind, const FileDialogStart& start);

// folder (UTF-8) in UTF-16 if it names a folder there now, else "": a
// dialog told to start in a folder that is gone opens somewhere odd.
std::wstring ExistingFolder(const std::string& folder);

#endif
