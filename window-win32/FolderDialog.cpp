// FolderDialog.cpp -- the block window's folder picker.
//
// IFileOpenDialog with FOS_PICKFOLDERS first: the dialog users know, with
// the address bar and the places pane.  SHBrowseForFolderW, the old tree,
// only where that cannot be made (a system or a shell without it); both
// give only folders of the file system, never a library or "This PC",
// which have no path the file layer could open.

#include "FolderDialog.h"

#include "WideText.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace {

// A COM pointer released when it goes.
template <class Interface>
class Com {
public:
    Com() = default;
    ~Com()
    {
        if (pointer)
            pointer->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Interface* operator->() const { return pointer; }
    Interface** Out() { return &pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    Interface* pointer = nullptr;
};

// The common file dialog in folder mode, started in `folder` (when it is
// one): the folder picked, an empty optional when the user cancelled, and
// none at all when the dialog could not be made or shown, so that the
// caller falls back on the old browser.  Only a folder of the file system
// is taken: a library or "This PC" has no path the file layer could open.
std::optional<std::optional<std::wstring>> PickFolder(HWND owner, const std::wstring& title, const std::wstring& folder)
{
    Com<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.Out()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                  FOS_NOCHANGEDIR)))
        return std::nullopt;
    dialog->SetTitle(title.c_str());
    if (!folder.empty()) {
        // SetFolder, not SetDefaultFolder: the folder last used wins over
        // the one the shell remembers for this program.
        Com<IShellItem> start;
        if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(start.Out()))))
            dialog->SetFolder(start.operator->());
    }
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::optional<std::wstring>();
    if (FAILED(shown))
        return std::nullopt;
    Com<IShellItem> result;
    PWSTR path = nullptr;
    if (FAILED(dialog->GetResult(result.Out())) || FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return std::optional<std::wstring>();
    std::wstring picked = path;
    ::CoTaskMemFree(path);
    return std::optional<std::wstring>(picked);
}

int CALLBACK BrowseStart(HWND dialog, UINT message, LPARAM, LPARAM folder)
{
    if (message == BFFM_INITIALIZED && folder)
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

} // namespace

std::optional<std::string> RunFolderDialog(HWND owner, const std::wstring& title, const std::wstring& folder)
{
    if (const std::optional<std::optional<std::wstring>> picked = PickFolder(owner, title, folder))
        return *picked ? std::optional<std::string>(Utf8(**picked)) : std::nullopt;
    // The shell's old browser, where the file dialog cannot be made (a
    // system without it, or a shell that refuses it).
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = BrowseStart;
    browse.lParam = folder.empty() ? 0 : reinterpret_cast<LPARAM>(folder.c_str());
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
    if (!chosen)
        return std::nullopt;
    std::wstring path(32768, L'\0');
    const bool named = ::SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    ::CoTaskMemFree(chosen);
    if (!named)
        return std::nullopt;
    path.resize(std::wcslen(path.c_str()));
    return Utf8(path);
}
