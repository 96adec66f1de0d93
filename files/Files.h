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

// Which file a path names and what it held when looked at: so that a
// window that read an image can tell, before it writes anything back,
// that the name still leads to that very file, unchanged.  The identity
// alone is not enough: a program that writes in place keeps it.  modified
// is in the system's own units (nanoseconds since 1970 on POSIX, 100
// nanoseconds since 1601 on Windows): compare stamps, never read a time
// out of one.  A program that writes the same number of bytes and then
// sets the modification time back is not seen.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp& other) const
    {
        return identity == other.identity && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file path names now, links followed; nullopt when there
// is nothing to look at (a missing file, a dangling link, an empty path;
// on Windows a device name, which is not opened even to be looked at).
// A folder or a FIFO has a stamp too: only a regular file's says much.
std::optional<FileStamp> StampOf(const std::string& path);

// Whether the name itself is a symbolic link (dangling or not; never
// followed).  On Windows: a reparse point that stands for another name, a
// symbolic link or a junction -- not a file OneDrive or deduplication
// keeps as a reparse point, which is a file like any other.  False for a
// missing name, a name that cannot be looked at, and an empty path.
bool IsSymbolicLink(const std::string& path);

// The path made absolute against the current folder, without following a
// link or asking whether anything is there: for remembering a name (the
// recent images) that must still mean the same file after the current
// folder changes.  On POSIX the current folder + "/" + path (an absolute
// path as it is), with "." parts and repeated separators dropped; ".." is
// kept, since through a link it need not mean the parent by name.  A
// trailing separator stays.  On Windows GetFullPathNameW's form, which
// does resolve "..", and drops trailing dots and blanks as Windows does.
// "" stays ""; where the current folder cannot be named (it was removed)
// the path comes back tidied but relative.
std::string AbsolutePath(const std::string& path);

// What a name is, looked at without opening anything: so that a FIFO,
// which may block its reader, or a link to nothing is told apart from a
// regular file before it is read.
enum class NameKind {
    Missing,        // nothing by that name (or nothing that may be looked at)
    RegularFile,    // a regular file, links followed
    DanglingLink,   // a symbolic link to a name where nothing is
    Other,          // a folder, FIFO, device, socket
};
// On Windows a device by its name (NUL, aux.bin, \\.\pipe\x) is Other;
// a symbolic link or junction leading nowhere is a DanglingLink.  Under
// Wine, a Unix FIFO or socket is Other and a dangling Unix link a
// DanglingLink, though Wine hides it from every listing.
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
// end is refused when read (FileProblem::NoWriter).  Files of any size may
// be opened; reading is what is bounded.
class InputFile {
public:
    // EFOpenError if the file cannot be opened, is a folder or is not
    // something to read.
    explicit InputFile(const std::string& path);
    // The program's standard input ("-" on the command line), whatever it
    // is connected to; read it with ReadAll and a limit.
    static InputFile StandardInput();
    // Only a regular file (a link to one followed): the image a window
    // opens, which must be a file that stays put, not a stream.  A FIFO
    // (with a writer or without), a device, a socket or a folder is
    // refused at once with EFOpenError naming it (FileProblem::NotReadable),
    // never waited on: a device is not opened at all, a FIFO only without
    // blocking, and what the opened handle is -- not what the name was a
    // moment before -- decides, so a name swapped meanwhile is caught too.
    static InputFile OpenRegular(const std::string& path);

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

    // The open file's stamp now: what StampOf gives for its name while the
    // name still leads to it.  Only a regular file's means anything.
    FileStamp Stamp() const;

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
//   - On Windows a reserved device name (as MakeFolder's) as any part of
//     the path is refused (FileProblem::InvalidName), and so is a last
//     part ending in a dot or a blank; only the bare "NUL" or "CON" and a
//     \\.\ device path are written into.  Under Wine a FIFO is refused
//     (FileProblem::NotARegularFile): whether it has a reader cannot be
//     told there, and bytes written with none are lost unseen.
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

// What FileBatch::Add does with a name that is a symbolic link.
enum class BatchName {
    // As WriteWholeFile: a link is followed and the file it names is
    // replaced (or made); devices and FIFOs are written into.  For names
    // the user gave.
    FollowLinks,
    // Only the name itself is replaced, never anything through it: for a
    // folder the program fills itself (the blocks of `unpack all`), where
    // a link may have been planted by someone else and must not make the
    // program write where it points.  The temporary file is made in the
    // folder the path names -- not where a link points -- and renamed over
    // the name: a symbolic link there, dangling or not, becomes a regular
    // file holding the data and whatever it pointed to is untouched; a
    // regular file is replaced as with FollowLinks (a hard link's other
    // names keep the old contents); nothing there, the file is made.
    // Anything else at the name -- a FIFO, a device, a socket, a folder --
    // is refused with EFCreateError naming it (FileProblem::NotARegularFile)
    // and never opened.  On Windows a link to a folder (a folder symbolic
    // link or a junction) is refused the same way: a file cannot be
    // renamed over a folder's name there.
    ReplaceName,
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
    // WriteWholeFile does, and is written once this returns (FollowLinks
    // only: ReplaceName refuses them).  Raises what WriteWholeFile raises
    // when the file cannot be written: that file is then no part of the
    // batch, and the others are untouched.
    void Add(const std::string& path, const massiv& data, BatchName mode = BatchName::FollowLinks);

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
//   3. The next run, before it changes anything, calls SweepLeftovers: a
//      kill leaves temporary files, and between the renames the older
//      backup is one of them, which must be put back, not removed.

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

    // The file as it was locked: its identity, size and modification time
    // then (what CheckUnchanged compares with), whatever has happened to
    // the name or the file since.
    FileStamp Stamp() const { return FileStamp{identity, size, modified}; }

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
    FileIdentity identity;                 // at locking
    std::uint64_t size = 0;                // at locking
    std::int64_t modified = 0;             // modification time at locking, in the system's units
};

// Temporary files of this program's naming for `final` (the image or one
// of its kept copies) that a run killed part-way left behind: removed, and
// their names returned.  A file some live program still holds open for
// writing is never touched.  Call it holding the image's lock.
// For the image and its kept copies prefer SweepLeftovers: this one also
// removes an older backup that a kill left set aside.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& final);

// The same for many names at once -- the files of a killed batch, such as
// the 429 blocks of `unpack all` -- with one listing of each folder they
// are in, not one per name: only regular files named as this program names
// a temporary file for one of `finals`, never one a live writer holds, never
// a link (it is not followed).  Removed, and their names returned.  A
// batch's temporary files are made beside the names the batch writes (for
// BatchName::FollowLinks, beside the files links lead to: pass those).
std::vector<std::string> RemoveLeftoverTemporaries(const std::vector<std::string>& finals);

// What SweepLeftovers did.
struct LeftoversSwept {
    std::vector<std::string> removed;   // the temporary files removed
    std::string backupRestored;         // keep.backup when an older backup set aside was put back, else ""
};

// What a run killed during ReplaceImage left, cleared up, with the older
// backup put back where the kill left it only under a temporary name (see
// ReplaceImage's steps).  Call it holding the image's lock, before the
// image is changed, with imageContents the image as it is now (read
// through `image`).  For the temporary files of keep.backup's naming that
// no live program holds:
//   - One whose contents are the image's, or their first bytes (a copy of
//     the image, whole or cut short by the kill), holds nothing the image
//     does not: removed.
//   - keep.backup missing, or holding exactly the image's contents (a
//     kill after the new backup was in place but before the image was
//     replaced: that "backup" is the unchanged image): the older backup
//     was set aside and the image never replaced.  One that differs from
//     the image is that older backup and is renamed back to keep.backup
//     (the newest, should there be several; the others are removed).
//   - keep.backup present and different from the image: the image was
//     replaced, or no replacement was under way; the rest are removed.
//   - keep.backup neither missing nor a regular file: refused elsewhere
//     (CheckKeptCopyName); its temporary files are left as they are.
// Contents are compared by size first and read only as far as needed.
// Temporary files of the image's own name (Target) and of keep.original
// are removed as RemoveLeftoverTemporaries removes them.  EFileError only
// if the image cannot be looked at; a leftover that cannot be opened,
// read or renamed is left where it is.
LeftoversSwept SweepLeftovers(const LockedImage& image, const massiv& imageContents, const KeptCopies& keep);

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

// The names in a folder, as the system lists them, without "." and "..";
// empty when it cannot be listed (not there, not a folder, no access).
// Nothing is opened or followed: a name may be anything.
std::vector<std::string> NamesInFolder(const std::string& folder);

// Makes the folder and any missing parents; EFCreateError if it cannot.
// On Windows a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension, in any case, trailing dots and blanks ignored) as
// any part of the path is refused (FileProblem::InvalidName) before any
// folder is made: such a "folder" is the device.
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
