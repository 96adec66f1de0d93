// Files.h -- files read and written whole, the program's only way to its
// files.
//
// Paths are std::strings holding the name as the system spells it: on
// POSIX the bytes, used exactly as given (a name need not be UTF-8); on
// Windows UTF-8, turned into UTF-16 at the system call.  DisplayName()
// makes any of them fit for a message.
//
// Every failure is an EFileError subclass (core/Errors.h) whose Russian
// text names the file and the reason (core/Messages.h).
//
// The system calls live in one file per system: FilesPosix.cpp and
// FilesWindows.cpp.  Nothing else in the program calls the system.

#ifndef TAVOLSK_FILES_H
#define TAVOLSK_FILES_H

#include "Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace filesystem_calls {
class Temporary;
}

// Which file a path names: equal identities are one file, through any link
// or hard link (device and inode; on Windows volume and file index).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && file == other.file;
    }
};

// The identity of the file path names now, links followed; nullopt when
// there is none (a missing file, a dangling link, an empty path).
std::optional<FileIdentity> IdentityOf(const std::string& path);

// What a name is, looked at without opening anything: so that a FIFO,
// which may block its reader, or a link to nothing is told apart from a
// regular file before it is read.
enum class NameKind {
    Missing,        // nothing by that name (or nothing that may be looked at)
    RegularFile,    // a regular file, links followed
    DanglingLink,   // a symbolic link to a name where nothing is
    Other,          // a folder, FIFO, device, socket
};
NameKind KindOf(const std::string& path);

// The identity of whatever the program's standard output is connected to;
// nullopt when it is closed.
std::optional<FileIdentity> StandardOutputIdentity();

// The name, fit for a message: valid UTF-8 as it is; on POSIX every byte
// that is not part of valid UTF-8 shown as \xNN.  Control characters are
// never shown as themselves, so a message stays one line: a newline as
// \n, a tab as \t, any other (C0, DEL, C1) as the \xNN of its bytes.
std::string DisplayName(const std::string& path);

// A file opened for reading.  Opening never blocks: a socket or a device
// is refused at once with EFOpenError (FileProblem::NotReadable), without
// being opened; a FIFO (a named pipe) given by name is opened without
// waiting and read like standard input, and one with no writer at its other
// end is refused when read (FileProblem::NoReader).  Files of any size may
// be opened; reading is what is bounded.
class InputFile {
public:
    // EFOpenError if the file cannot be opened, is a folder or is not
    // something to read.
    explicit InputFile(const std::string& path);
    // The program's standard input ("-" on the command line), whatever it
    // is connected to; read it with ReadAll and a limit.
    static InputFile StandardInput();

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    // The file's length, when the system knows it (a regular file); a pipe
    // or standard input has none.
    std::optional<std::uint64_t> Size() const;

    // Up to count bytes from offset; fewer only where the file ends.  Only
    // for a file that has a Size().  EReadError if reading fails.
    massiv ReadAt(std::uint64_t offset, std::size_t count);

    // The whole file, at most limit bytes: EReadError (FileProblem::TooLarge)
    // when it holds more, found from its Size() without reading when it has
    // one, else without reading more than limit + one read's worth.
    massiv ReadAll(std::size_t limit);

    // Which file this is (standard input: whatever it is connected to).
    FileIdentity Identity() const;

    const std::string& Path() const { return path; }

private:
    friend class LockedImage;                    // locks the very file it reads
    friend class filesystem_calls::Temporary;    // copies the permissions of the file it reads
    InputFile(std::string path, std::intptr_t handle);
    std::string path;        // as given, for messages
    std::intptr_t handle;    // the system's descriptor or handle
    bool namedFifo = false;  // a FIFO opened by its name: nothing read means no writer
};

// Whether writing output would destroy input: output names the very
// regular file input reads (same identity through any link or hard link).
// Standard input and a FIFO are never "the same file" as anything, so
// "-" in and "-" out on one terminal are not refused.
bool IsSameFile(const InputFile& input, const std::optional<FileIdentity>& output);

// The whole file, at most limit bytes (InputFile::ReadAll).
massiv ReadWholeFile(const std::string& path, std::size_t limit);

// Writes data as the whole new content of path.
//   - A regular file (or none yet) is replaced whole: the bytes go to a
//     temporary file beside it, flushed to disk, which is renamed over the
//     target only when complete; a failure leaves the old file exactly as
//     it was and no temporary file behind.  The old file's permissions are
//     kept (never a setuid or setgid bit).
//     When run as root, the old file's owner and group are kept too.  The
//     temporary name is "." + the target's name (cut short) + ".tavolsk-"
//     + a tag, so any legal name of the target works, and it is made with
//     the system's default permissions for new files.
//   - A link is followed: the file it names is replaced (or made, when the
//     link dangles), the link stays.  Links in a loop: EFCreateError
//     (FileProblem::LinkLoop).
//   - Anything else that can be written -- a character device such as
//     /dev/null or NUL, a FIFO, a terminal -- is written straight into; a
//     FIFO with no reader is refused at once (FileProblem::NoReader).  So
//     is a link to the program's own standard output or error
//     (/dev/stdout): it is written through that stream, so that a shell's
//     ">>" appends.
// EFCreateError if the file cannot be made, EWriteError if writing fails.
void WriteWholeFile(const std::string& path, const massiv& data);

// ---- many files at once ------------------------------------------------------
//
// Files written as WriteWholeFile writes each -- the same refusals, links
// followed, devices and FIFOs written into -- but flushed to disk once for
// all of them, not once each: a flush is what a file costs, and `unpack
// all` writes hundreds.  Each regular file goes to a temporary file
// beside it (Add); Commit puts all of them on disk together, then renames
// each into place and flushes each folder once.  So each name holds, at
// every moment, its old contents or its new ones complete, never a part.
// A failure or an interrupt leaves no temporary file behind; a kill leaves
// them to RemoveLeftoverTemporaries, as a single write's would be.

// How one file of a batch ended.
struct BatchResult {
    std::string path;      // as given to FileBatch::Add
    bool written = false;  // it holds the new contents
    std::string error;     // when not written: why, naming the file
};

class FileBatch {
public:
    FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;
    // Files not yet in place stay as they were; their temporary files are
    // removed.
    ~FileBatch();

    // Takes data as the whole new contents of path.  A regular file's
    // temporary file is written now and put in place by Commit.  A device,
    // a FIFO or the program's own output is written into now, as
    // WriteWholeFile does, and is written once this returns.  Raises what
    // WriteWholeFile raises when the file cannot be written: that file is
    // then no part of the batch, and the others are untouched.
    void Add(const std::string& path, const massiv& data);

    // Puts every file taken in place.  A result for each Add that
    // returned, in their order; a file that could not be put on disk or
    // renamed is not written (its name keeps its old contents), and the
    // others are still put in place.
    std::vector<BatchResult> Commit();

private:
    // The files taken so far and not yet committed, each with its place
    // in `results`.
    std::vector<std::pair<std::unique_ptr<filesystem_calls::Temporary>, std::size_t>> pending;
    std::vector<BatchResult> results;
    void CommitPending();
};

// ---- changing an image in place ----------------------------------------------
//
// An image is months of a translator's edits.  It is changed in place only
// by the sequence below, so that at every moment -- a failure at any step,
// a kill, Ctrl+C -- its name holds either the old image or the new one,
// and the old one is never lost:
//   1. LockedImage: the image is opened and locked for the whole
//      read-check-write, so two runs on one image never lose an edit.
//   2. ReplaceImage: the new image, the backup and (the first time) the
//      pristine copy are written to temporary files beside them and
//      flushed to disk; the image is checked to be the very file that was
//      read; then, with interrupts held off, the backup and the new image
//      are renamed into place -- the older backup set aside first and put
//      back if the image cannot be replaced.

// What an image's kept copies are called.
struct KeptCopies {
    std::string backup;     // the image before this write (IMAGE.bak), replaced each time; "" for none
    std::string original;   // the image as it first was (IMAGE.orig): made once, never replaced; "" for none
};

// The image path names, locked against every other run of this program
// that would change it.  Released when it goes.
class LockedImage {
public:
    // Opens and locks path.  Another holder is waited for up to about two
    // seconds, then EFOpenError (FileProblem::Locked).  Refused as well,
    // with EFOpenError: a path that is not a regular file (or a link to
    // one), and an image that is write-protected (FileProblem::ReadOnlyFile)
    // or that this user may not write (FileProblem::AccessDenied).
    explicit LockedImage(const std::string& path);
    LockedImage(const LockedImage&) = delete;
    LockedImage& operator=(const LockedImage&) = delete;
    ~LockedImage();

    // The whole image, at most limit bytes (InputFile::ReadAll), read
    // through the locked file.
    massiv ReadAll(std::size_t limit);

    // EWriteError (FileProblem::ChangedMeanwhile) unless path still names
    // the file that was locked, with the size and modification time it had.
    void CheckUnchanged() const;

    const InputFile& File() const { return file; }
    const std::string& Path() const { return path; }
    // The name that is replaced: path, or through links the file they name.
    const std::string& Target() const { return target; }

private:
    // Opens path and locks it; the name is checked, once locked, to still
    // lead to the file locked (another run may have replaced it while this
    // one waited).
    static InputFile OpenLocked(const std::string& path);

    std::string path;     // as given, for messages
    std::string target;   // path with its links followed
    InputFile file;       // open, holding the lock
    std::uint64_t size = 0;                // at locking
    std::int64_t modified = 0;             // modification time at locking, in the system's units
};

// Temporary files of this program's naming for `final` (the image or one
// of its kept copies) that a run killed part-way left behind: removed, and
// their names returned.  A file some live program still holds open for
// writing is never touched.  Call it holding the image's lock.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& final);

// Refuses a kept copy's name that is there and is not a regular file (a
// link of any kind, a FIFO, a device, a folder): EFCreateError naming it
// (FileProblem::NotARegularFile).  Nothing is ever written through such a
// name.
void CheckKeptCopyName(const std::string& path);

// What ReplaceImage has done so far besides replacing the image.
struct ImageReplaced {
    bool backupWritten = false;   // keep.backup now holds `before`
    bool originalMade = false;    // keep.original was made now, holding `before`
};

// Replaces the locked image, whose contents are `before`, with `after`,
// keeping `before` as keep.backup and, when there is none yet, as
// keep.original.  The kept copies are new files with the image's
// permissions (never a setuid or setgid bit; as root its owner and group;
// never readable by anyone who cannot read the image).  On any failure
// (an EFileError) the image and an older backup are exactly as they were
// and no temporary file is left; keep.original may already have been
// made (it then holds the image as it still is): `done` says, whether
// this returns or throws.
void ReplaceImage(LockedImage& image, const massiv& before, const massiv& after, const KeptCopies& keep,
                  ImageReplaced& done);

// Writes data to the program's standard output ("-" on the command line).
void WriteStandardOutput(const massiv& data);

// Makes the folder and any missing parents; EFCreateError if it cannot.
void MakeFolder(const std::string& path);

// Joins a folder and a name with the system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// For a program that runs to its end on its own (the command line): an
// interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE; Ctrl+C on Windows) first
// removes the temporary file of a replacement under way, then ends the
// program as the signal would.  A signal ignored when the program started
// (nohup) stays ignored.  A file too large for the system's limit (SIGXFSZ)
// fails the write with a message instead of ending the program.
void CleanUpTemporaryFilesOnInterrupt();

#endif
