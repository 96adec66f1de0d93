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
#include <memory>
#include <string>
#include <vector>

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
    // Takes over a temporary file StartWholeFile has made and written.
    Temporary(const std::string& final, const std::string& shown, std::string name, int slot, std::intptr_t handle,
              bool flushed);
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary();

    // Renames it over `final` in one atomic step, replacing what is
    // there (a link is replaced, never followed).  EWriteError, the
    // temporary file removed, if it cannot be.  `flushFolder` false: the
    // new name reaches the disk only with the folder's next flush
    // (FlushFoldersOf), for a batch that renames many files into one folder.
    // Never call it before the data is on disk (FlushTogether).
    void MoveOver(bool flushFolder = true);
    // The same, only if nothing is at `final`: false (the temporary file
    // removed) when something is.
    bool MoveIfAbsent();

    // The name it becomes (links already followed).
    const std::string& Final() const { return final; }

private:
    std::string final;       // the name it becomes
    std::string shown;       // the name messages give
    std::string name;        // its temporary name
    int slot = -1;           // its place in the interrupt handler's list
    std::intptr_t handle;    // held open until it is moved or removed
    bool moved = false;
    bool flushed = true;     // its data is on disk (false: StartWholeFile's, until FlushTogether)

    friend void FlushTogether(const std::vector<Temporary*>& files, std::vector<std::string>& failures);
};

// ---- a batch of whole files (FileBatch, Files.h) -------------------------------

// WriteWholeFile without the flush and the rename.  A regular file (or
// none yet; a link is followed to the file it names) gets a Temporary
// under the name it will replace, written but not yet on disk.  Anything
// else -- a device, a FIFO, the program's own output -- is written into
// at once, exactly as WriteWholeFile does, and null is returned.  The
// same refusals and errors as WriteWholeFile.  BatchName::ReplaceName:
// the Temporary is for path itself, whatever link is there, and anything
// else is refused (Files.h); null is never returned.
std::unique_ptr<Temporary> StartWholeFile(const std::string& path, const massiv& data, BatchName mode);

// Puts the data of every file in `files` on disk, together: on Linux one
// syncfs() per file system, and where that fails an fdatasync() of each
// file on it; elsewhere each file's own flush (FlushFileBuffers on
// Windows: there is nothing cheaper that is as sure).  failures[i] is ""
// for a file now on disk, else the message why it is not; such a file
// must not be moved into place.
void FlushTogether(const std::vector<Temporary*>& files, std::vector<std::string>& failures);

// Flushes each folder that holds one of `files`, once, so that the names
// renamed into them are on disk; a folder that cannot be flushed is no
// error (as for a single file).
void FlushFoldersOf(const std::vector<std::string>& files);

// ---- what killed runs left (RemoveLeftoverTemporaries, SweepLeftovers) ----------

// A name of this program's temporary naming for one of a list of finals.
struct LeftoverName {
    std::string path;     // folder and name, as messages give it
    std::size_t final;    // which of the finals it was made for
};

// Every name in the folders of `finals` that is "." + a final's name (cut
// as TemporaryPrefix cuts it) + ".tavolsk-" + a tag of six: one listing of
// each folder, names only -- what they are is not looked at.  In the
// folders' order of listing.  A folder that cannot be listed has none.
std::vector<LeftoverName> ListLeftovers(const std::vector<std::string>& finals);

// A leftover opened and held: a regular file (never a link followed, a
// device or a FIFO opened in a way that waits) that no live writer holds.
// While this is alive no other run takes it for dead.
class DeadTemporary {
public:
    // Null when `path` is not such a file or is held by a live writer.
    // `reading`: opened to be read too (on Windows a file that may be
    // deleted but not read is then not opened).
    static std::unique_ptr<DeadTemporary> Open(const std::string& path, bool reading);
    DeadTemporary(const DeadTemporary&) = delete;
    DeadTemporary& operator=(const DeadTemporary&) = delete;
    ~DeadTemporary();

    const std::string& Path() const { return path; }
    std::uint64_t Size() const { return size; }
    std::int64_t Modified() const { return modified; }   // in the system's units, as FileStamp
    // Up to count bytes from offset; fewer only where it ends.
    // EReadError if reading fails.
    massiv ReadAt(std::uint64_t offset, std::size_t count);
    // Removes it, if its name still leads to it; whether it was removed.
    bool Remove();
    // Renames it to `final` -- over whatever regular file is there if
    // `replace`, else only where nothing is -- if its name still leads to
    // it; whether it was.  The rename is on disk when this returns.
    bool MoveTo(const std::string& final, bool replace);

private:
    DeadTemporary(std::string path, std::intptr_t handle, std::uint64_t size, std::int64_t modified);
    std::string path;
    std::intptr_t handle;   // open, and on POSIX locked
    std::uint64_t size;
    std::int64_t modified;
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
