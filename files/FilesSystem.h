// FilesSystem.h -- inside the file layer only: the few system operations
// that the replacement of an image in place (Files.cpp) is built from.
// FilesPosix.cpp and FilesWindows.cpp each implement them, so the order of
// the steps, which is what keeps an image safe, is written once.
//
// The rules every implementation keeps:
//   - A temporary file is named after the file it will become:
//     "." + that name (cut short so the whole stays a legal name) +
//     ".tavolsk-" + six letters, in the same folder, so that a rename puts
//     it in place and a later run can tell whose leftover it is.
//   - While a temporary file exists it is held open by the program that
//     writes it.  That is how RemoveLeftoverTemporaries tells a live
//     writer's file from a dead one's.
//   - Every temporary file is known to the interrupt handler, which
//     removes it -- except while InterruptsHeld is alive: then an
//     interrupt waits until the names are in their final places.

#ifndef TAVOLSK_FILES_SYSTEM_H
#define TAVOLSK_FILES_SYSTEM_H

#include "Files.h"

#include <cstdint>
#include <string>

namespace filesystem_calls {

// The start of every file error's text (core/Messages.h words the
// reason), one spelling for both systems.
constexpr const char* OpenFailure = "Не удалось открыть файл";
constexpr const char* ReadFailure = "Не удалось прочитать файл";
constexpr const char* CreateFailure = "Не удалось создать файл";
constexpr const char* WriteFailure = "Не удалось записать файл";
constexpr const char* FolderFailure = "Не удалось создать папку";
// An empty name, which no system call is asked about.
constexpr const char* NoFileName = ": имя файла не указано";
constexpr const char* NoFolderName = ": имя папки не указано";

// What a name is itself, links not followed.
enum class EntryKind {
    Missing,       // nothing there
    RegularFile,   // a plain file (maybe one of several hard links)
    Other,         // a symbolic link, FIFO, device, socket or folder
};

// EFCreateError naming `path` if it cannot be looked at (other than
// because it is missing).
EntryKind KindOfEntry(const std::string& path);

// A new file beside `final`, written whole with `data` and flushed to disk,
// under a temporary name.  Removed when it goes unless it was moved into
// place.  Messages name `shown` (the name the user gave, maybe a link to
// `final`).
class Temporary {
public:
    // `like`: the file whose permissions it takes (the image) -- its mode
    // without setuid and setgid, and as root its owner and group; group
    // permissions only when the group is the same, so nobody who cannot
    // read `like` can read this.  Null: a new file's default permissions.
    // EFCreateError or EWriteError if it cannot be made or written.
    Temporary(const std::string& final, const massiv& data, const InputFile* like, const std::string& shown);
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary();

    // Renames it over `final` in one atomic step, replacing what is
    // there (a link is replaced, never followed).  EWriteError, the
    // temporary file removed, if it cannot be.
    void MoveOver();
    // The same, only if nothing is at `final`: false (the temporary file
    // removed) when something is.
    bool MoveIfAbsent();

private:
    std::string final;       // the name it becomes
    std::string shown;       // the name messages give
    std::string name;        // its temporary name
    int slot = -1;           // its place in the interrupt handler's list
    std::intptr_t handle;    // held open until it is moved or removed
    bool moved = false;
};

// Renames the regular file `path` to a new temporary name beside it and
// returns that name: the older backup, kept until the new image is in
// place.  EWriteError if it cannot be.
std::string SetAside(const std::string& path);

// Renames `from` over `to`; false if it cannot be.  For putting a set-aside
// file back: no error is raised on a path that is already failing.
bool Restore(const std::string& from, const std::string& to);

// Removes a file; no error if it cannot be.
void Remove(const std::string& path);

// While alive, an interrupt (Ctrl+C, SIGINT, SIGTERM, SIGHUP) neither ends
// the program nor removes anything; it takes effect when this ends.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();

private:
    alignas(8) unsigned char saved[128];   // the system's state to go back to
};

} // namespace filesystem_calls

#endif
