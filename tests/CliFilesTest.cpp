// tavolsk-cli against the files users really have: devices, FIFOs, links,
// hard links, names that are not UTF-8, sparse files far beyond 4 GiB, a
// file size limit, a full disk and the signals that end a run.  One table:
// each row prepares its folder, runs the built executable once and checks
// what it said and what became of the files.
//
// Rows that need root (mknod, mount, other owners) say so and are skipped
// when run without it.

#include "ImageFixture.h"
#include "LZSS.h"
#include "Shapes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- the image every row starts from -----------------------------------

constexpr std::int32_t TextEntry = 71;          // a 2000-byte text block
// Entry 5 points at a four-byte stub whose first byte is 7 (see GameImage); the unpack-all rows
// expect exactly one block to be counted as skipped for another compression method.
constexpr std::int32_t OtherMethodEntry = 5;    // method byte 7
// Every other entry names one block of 65535 random bytes, so that
// `unpack all` writes 28 MB and lasts long enough to be interrupted.

const massiv& TextData()
{
    // Built on first call and shared by every row, so each check compares against the very bytes
    // the image was made from.
    static const massiv data = shapes::Text(2000, true, 7);
    return data;
}

// The one random block that every entry still at PointerTableEnd names; rows read it back as
// 000.bin, 004.bin and so on.
const massiv& BigData()
{
    static const massiv data = shapes::Random(65535, 9);
    return data;
}

// Layout after the pointer table: the packed random block at PointerTableEnd, the packed text
// block right after it, then the four-byte stub.
const massiv& GameImage()
{
    // Built once by an immediately called lambda, because every SetUp and many checks ask for it.
    static const massiv image = [] {
        fixture::Image made(PointerTableEnd);
        const massiv big = fixture::PackedBlock(BigData());
        const massiv text = fixture::PackedBlock(TextData());
        // Image addresses are 32-bit, so the offsets are narrowed here. For example, if the packed
        // random block took B bytes, the text block would start at PointerTableEnd + B.
        const std::uint32_t textAt = PointerTableEnd + static_cast<std::uint32_t>(big.size());
        const std::uint32_t otherAt = textAt + static_cast<std::uint32_t>(text.size());
        // All entries are set to the shared block first. The two special entries are overwritten
        // afterwards, so this order is needed.
        for (std::int32_t n = 0; n < PointerCount; ++n)
            made.SetEntry(n, PointerTableEnd);
        made.SetEntry(TextEntry, textAt);
        made.SetEntry(OtherMethodEntry, otherAt);
        made.Put(PointerTableEnd, big);
        made.Put(textAt, text);
        // Only the method byte of this stub matters to the rows; nothing here makes it a complete
        // block.
        made.Put(otherAt, {7, 0, 40, 0xFF});
        return made.bytes;
    }();
    return image;
}

// The 29 packed bytes reappear in the fit and replace messages this file checks ("новый блок — 29
// байт").
const massiv Small(200, 'q');   // text.txt: packs into 29 bytes

// ---- running the executable ----------------------------------------------

// How the executable is started.
struct Child {
    // Arguments after the executable's path; Execute puts TAVOLSK_CLI_PATH in front of them.
    std::vector<std::string> args;
    std::string input;            // standard input from this file; "" for /dev/null
    std::string output;           // standard output appended to this file; "" for a captured pipe
    // Set in the child before exec as both the soft and the hard RLIMIT_FSIZE, so the program
    // cannot raise it.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Set as both soft and hard RLIMIT_AS; the memory row skips itself under AddressSanitizer.
    rlim_t memoryLimit = RLIM_INFINITY;   // address space
    // The same number is used as uid and gid. The group is changed first, since a process that has
    // already given up root can no longer change its group.
    uid_t user = 0;                       // run as this user (and its group) when not 0; the test is root
    // Sent once, by the parent's read loop in Execute, at the first pass in which signalWhen
    // returns true.
    int signal = 0;                       // sent as soon as signalWhen() holds
    std::function<bool()> signalWhen;
};

// Gives a Child with only its arguments set; rows then set the input, output, limits or signal
// themselves.
Child Run(std::vector<std::string> args)
{
    Child child;
    child.args = std::move(args);
    return child;
}

// What a run gave.
struct Outcome {
    // Set only when WIFEXITED; a run ended by a signal keeps -1 here.
    int status = -1;    // exit status, -1 if it did not exit
    int signal = 0;     // the signal that ended it, 0 if none
    std::string out;    // standard output, when captured
    std::string err;
    // Set when the 30-second deadline passed and Execute sent SIGKILL; the test stops before a
    // row's check when it is set.
    bool hung = false;  // killed after the deadline
};

// Forks, sets up the child's limits and streams, execs the executable, then drains both pipes
// until both reach their end while it sends any planned signal. It then reaps the child and
// returns its status.
Outcome Execute(const Child& child)
{
    // Copied, because execv needs non-const char* and a.data() on these copies gives that without
    // touching the caller's Child.
    std::vector<std::string> args = child.args;
    args.insert(args.begin(), TAVOLSK_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    // An empty input means /dev/null, so the executable never reads the test runner's own standard
    // input.
    const std::string input = child.input.empty() ? "/dev/null" : child.input;

    // O_CLOEXEC keeps the original pipe descriptors out of the executed program. dup2 clears that
    // flag on descriptors 1 and 2, so the copies made there survive exec.
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    // In the child, only work that is fine between fork and exec in a threaded process happens
    // here; the concurrent test calls Execute from two threads.
    if (pid == 0) {
        // Async-signal-safe calls only, up to exec.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
            ::signal(s, SIG_DFL);
        // The signal mask survives both fork and exec, so it is emptied. A blocked SIGINT or
        // SIGTERM would otherwise stop the signal rows from ending the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Equal soft and hard values; RLIM_INFINITY by default leaves the size unlimited.
        const rlimit limit{child.fileSizeLimit, child.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const rlimit memory{child.memoryLimit, child.memoryLimit};
        ::setrlimit(RLIMIT_AS, &memory);
        // Exit code 126 tells a failed change of user apart from 127, which means a failed open,
        // dup2 or exec.
        if (child.user != 0 && (::setgid(child.user) != 0 || ::setuid(child.user) != 0))
            ::_exit(126);
        // The output file is opened without O_CREAT, so it must already exist. The DevStdout row
        // writes all.bin first, and /dev/full and /dev/null always exist.
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = child.output.empty() ? outPipe[1]
                                             : ::open(child.output.c_str(), O_WRONLY | O_APPEND);
        // Standard output goes either to the captured pipe or to the named file. Standard error
        // always goes to the pipe, because every check reads run.err.
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            ::_exit(127);
        ::execv(TAVOLSK_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // The parent has closed its write ends just above. Only then does each pipe report its end
    // once the executable and anything it started close theirs.
    Outcome outcome;
    // Both pipes are polled together. A program that filled one pipe while the test waited on the
    // other could otherwise block both sides.
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    // The loop ends when both streams reach their end, not when the process exits; waitpid comes
    // afterwards.
    int open = 2;                  // streams not yet at their end
    // Already true when no signal is asked for, so signalWhen, which is then empty, is never
    // called.
    bool signalled = child.signal == 0;
    // One deadline per run. After it, the child is killed once and the loop still drains the pipes
    // until they close.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (open > 0) {
        ::poll(streams, 2, 1);
        // The poll timeout of 1 ms makes each pass, and so each signalWhen check, happen about
        // every millisecond even when the program prints nothing.
        for (int k = 0; k < 2; ++k) {
            // A closed stream has fd -1, which poll ignores. POLLHUP is taken as readable too, so
            // an end of stream without data still reaches the read below and gets counted.
            if (streams[k].fd < 0 || !(streams[k].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            const ssize_t got = ::read(streams[k].fd, chunk, sizeof chunk);
            // A read of 0 (end of stream) or an error closes the stream; a partly read chunk has
            // already been appended.
            if (got > 0) {
                texts[k]->append(chunk, static_cast<std::size_t>(got));
            } else {
                ::close(streams[k].fd);
                streams[k].fd = -1;
                --open;
            }
        }
        // Called from the parent between reads, so it watches the folder from outside while the
        // executable runs.
        if (!signalled && child.signalWhen()) {
            ::kill(pid, child.signal);
            signalled = true;
        }
        // The hung flag makes SIGKILL go out once. The killed program's pipes then close, and the
        // loop ends by itself.
        if (std::chrono::steady_clock::now() > deadline && !outcome.hung) {
            ::kill(pid, SIGKILL);
            outcome.hung = true;
        }
    }
    // Reaped only after both streams ended, so the read loop never waits on a child whose output
    // it is not reading.
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        outcome.status = WEXITSTATUS(wstatus);
    // For a killed or interrupted run, status stays -1 and only the signal is set.
    if (WIFSIGNALED(wstatus))
        outcome.signal = WTERMSIG(wstatus);
    return outcome;
}

// ---- the table -------------------------------------------------------------

// A row's own folder, with game.bin (GameImage) and text.txt (Small).
struct Folder {
    // Made by testfiles::FreshFolder in SetUp and removed with all it holds in TearDown.
    fs::path dir;
    // Joins a name to the folder. P("") gives the folder with a trailing separator, which the JSON
    // checks use as the prefix of a shown path.
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::string image() const { return P("game.bin"); }
    std::string text() const { return P("text.txt"); }
    // Reads a file relative to the folder, so names like "out/071.bin" work.
    massiv Read(const std::string& name) const { return testfiles::ReadBytes(dir / name); }
    // Temporary files left in the folder or below it.
    std::vector<std::string> Leftovers() const
    {
        // Walks the whole tree under the folder, so temporary files left in out/, b/ or small/ are
        // found too. testfiles::IsTemporaryName decides what counts as temporary.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (testfiles::IsTemporaryName(entry.path()))
                found.push_back(entry.path().string());
        return found;
    }
    // A descriptor kept open across the run, such as a FIFO end, a socket or a locked image.
    // TearDown closes it when it is not -1.
    int keep = -1;   // a descriptor a row keeps open while the command runs
};

// One row of the table. prepare runs first and may skip the row, command builds the Child from the
// prepared folder, and check judges the Outcome and the files left behind.
struct FileCase {
    // Also the gtest name of the row, given by the suite's name generator.
    const char* name;
    // Prepares the folder; returns why the row cannot run here, or "".
    std::function<std::string(Folder&)> prepare;
    // Takes the folder as const, so any descriptor the row needs must be set in prepare.
    std::function<Child(const Folder&)> command;
    std::function<void(const Outcome&, const Folder&)> check;
};

// Uses the effective uid, which is what mknod, mount and chown check.
bool Root() { return ::geteuid() == 0; }

// Whether the executable runs under AddressSanitizer, which reserves far
// more address space than any limit a row could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// When true, the memory row skips itself, because such a build reserves far more address space
// than the 128 MiB limit.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif
// Returned by prepare, so gtest reports the row as skipped rather than failed.
const char* const NeedsRoot = "needs root (mknod, mount or files of another owner)";

// Substring test; every message check needs only part of a line.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// lstat does not follow links, so a link to a device counts as no device here.
bool IsCharDevice(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// lstat again, so a link to a FIFO would not pass; the rows check the name they made themselves.
bool IsFifo(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A prepare for rows that need only what SetUp put in the folder; "" means the row runs.
std::string Nothing(Folder&) { return ""; }

// The checks most rows share.
void Succeeded(const Outcome& run) { EXPECT_EQ(run.status, 0) << run.err; }
// Exit status 1 plus a part of the message. The status check passes run.err along, so a failure
// shows what the program said.
void FailedSaying(const Outcome& run, const std::string& words)
{
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, words)) << run.err;
}
// Byte-for-byte comparison with the image SetUp wrote, so any write to it, even of the same size,
// fails the check.
void ImageUntouched(const Folder& f) { EXPECT_TRUE(f.Read("game.bin") == GameImage()); }

// A run interrupted by `signal` during `unpack all` while a temporary file
// is being written: killed by that very signal, no temporary file left,
// every block file there complete.
FileCase Interrupted(const char* name, int signal)
{
    return {name, Nothing,
            [signal](const Folder& f) {
                // `unpack all` writes one block file per entry, so most of the run's time is spent
                // writing and there are many chances to hit a temporary file.
                Child c = Run({"unpack", f.image(), "all", "-o", f.P("out")});
                // Standard output is appended to /dev/null instead of being captured; standard
                // error is still captured for the message shown on failure.
                c.output = "/dev/null";
                c.signal = signal;
                // The moment a temporary file is there: the worst moment to die.
                const fs::path out = f.dir / "out";
                // Polled by Execute about every millisecond; the error_code form returns false
                // instead of throwing while out/ does not exist yet.
                c.signalWhen = [out] {
                    std::error_code error;
                    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error))
                        if (testfiles::IsTemporaryName(it->path()))
                            return true;
                    return false;
                };
                return c;
            },
            [signal](const Outcome& run, const Folder& f) {
                // The program must end by this very signal, not exit with a status. The exit
                // status and message are shown when it does not.
                EXPECT_EQ(run.signal, signal) << "exit " << run.status << ": " << run.err;
                EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
                // Every file in out/ other than 071.bin comes from an entry that names the shared
                // random block, so each one must be complete.
                for (const auto& entry : fs::directory_iterator(f.dir / "out")) {
                    if (entry.path().filename() != "071.bin") {
                        EXPECT_TRUE(testfiles::ReadBytes(entry.path()) == BigData()) << entry.path();
                    }
                }
            }};
}

// A 5 GiB sparse image: block 0 runs past 2^32, block 1 ends just below it.
std::string SparseImage(Folder& f)
{
    const std::string path = f.P("huge.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate makes a hole of that size, so the test needs almost no disk space.
    if (fd < 0 || ::ftruncate(fd, off_t(5) << 30) != 0)
        return "cannot make a 5 GiB sparse file here";
    // The same 12 packed bytes are written at both addresses.
    const massiv block = fixture::PackedBlock(fixture::AbcdText());   // 12 bytes
    // True only when pwrite wrote every byte; a short write counts as a failure.
    const auto put = [&](std::uint64_t at, const massiv& bytes) {
        return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
               static_cast<ssize_t>(bytes.size());
    };
    // Packs an address high byte first, four bytes per pointer entry.
    const auto entry = [](std::uint32_t a) {
        return massiv{std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
    };
    // Block 0 at 0xFFFFFFF8 takes 12 bytes, through 0x100000003, past 2^32. Block 1 at 0xFFFFFF00
    // ends at 0xFFFFFF0B, and 0xFFFFFFF8 - 0xFFFFFF0C gives the gap of 236 the list row expects.
    const bool ok = put(PointerTableOffset, entry(0xFFFFFFF8)) && put(PointerTableOffset + 4, entry(0xFFFFFF00)) &&
                    put(0xFFFFFFF8, block) && put(0xFFFFFF00, block);
    ::close(fd);
    // The descriptor is closed on both paths before the result is given.
    return ok ? "" : "cannot write the sparse image";
}

// ---- replace: the image and its kept copies ----------------------------------

// Block 71 replaced in place by text.txt, with these further arguments.
Child ReplaceText(const Folder& f, std::vector<std::string> extra = {})
{
    std::vector<std::string> args{"replace", f.image(), "71", f.text()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
}

// The image now holds text.txt as block 71, and nothing else changed.
void ImageHasTheNewBlock(const Folder& f, const std::string& name = "game.bin")
{
    const massiv after = f.Read(name);
    // The 200 'q' bytes of text.txt must come back from block 71 of the rewritten image.
    EXPECT_TRUE(UnpackBlock(after, 71).bytes == Small);
    // Block 0 still unpacking to the random data shows that the rest of the image survived.
    EXPECT_TRUE(UnpackBlock(after, 0).bytes == BigData());
}

// A kept copy's name (`copy`: game.bin.bak or game.bin.orig) taken by
// something that is not a plain file: refused by name before anything is
// written; what is there, and what a link names, stay as they were.
FileCase OddCopy(const char* name, const char* copy, std::function<void(const Folder&)> make,
                 std::function<bool(const Folder&)> still)
{
    return {name,
            [make](Folder& f) {
                // Written before make, so a link made there can name an existing file whose bytes
                // the check then compares.
                testfiles::WriteBytes(f.dir / "victim.txt", {'m', 'i', 'n', 'e'});
                make(f);
                // Always runs; every OddCopy variant works without root.
                return std::string();
            },
            [](const Folder& f) { return ReplaceText(f); },
            [copy, still](const Outcome& run, const Folder& f) {
                // The refusal names the copy's full path and must exit with status 1.
                FailedSaying(run, "«" + f.P(copy) + "»: это не обычный файл");
                EXPECT_TRUE(Has(run.err, "Образ не изменён.")) << run.err;
                ImageUntouched(f);
                EXPECT_TRUE(still(f));
                EXPECT_TRUE(f.Read("victim.txt") == (massiv{'m', 'i', 'n', 'e'}));
                // The other copy name must not have appeared, so the refusal came before either
                // copy was written.
                for (const char* other : {"game.bin.bak", "game.bin.orig"}) {
                    if (other != std::string(copy)) {
                        EXPECT_FALSE(fs::exists(f.dir / other)) << other;
                    }
                }
                // Nothing temporary may be left behind by a run refused this early.
                EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
            }};
}

// out/ as a user leaves it after editing: 071.bin changed, 004.bin still
// its block and dated long ago, so that a rewrite would show.
std::string EditedBlockFolder(Folder& f)
{
    fs::create_directory(f.dir / "out");
    // The 200 'q' bytes differ from the 2000-byte text block 71 holds, so the program must see
    // this file as edited.
    testfiles::WriteBytes(f.dir / "out" / "071.bin", Small);
    testfiles::WriteBytes(f.dir / "out" / "004.bin", BigData());
    // A fixed time 30 years of hours past the file clock's epoch; any rewrite of 004.bin would
    // replace it with the current time.
    fs::last_write_time(f.dir / "out" / "004.bin", fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
    return "";
}

// Shared check: the edited file kept, the identical file not rewritten, and at least one fresh
// file written.
void EditedFileKept(const Folder& f)
{
    EXPECT_TRUE(f.Read("out/071.bin") == Small);
    EXPECT_EQ(fs::last_write_time(f.dir / "out" / "004.bin"), fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
    // 000.bin was not there before, so this shows the run did write new block files.
    EXPECT_TRUE(f.Read("out/000.bin") == BigData());
}

// A name with a newline, a tab, a C0 and a C1 control character in it.
const std::string ControlName = "line\nbreak\ttab\x01\xC2\x85.bin";

// Paired with Replaced below: a program that decoded this name lossily before opening it would hit
// the other file, whose bytes differ.
const std::string NotUtf8 = "\xF2\xE5\xEA\xF1\xF2.bin";            // "текст" in cp1251
// Made with 'b' bytes, so reading it instead of NotUtf8 would change the packed output the row
// checks.
const std::string Replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.bin";   // U+FFFD x 5

// The table is built once. Its order gives each row its parameter index, and its names become the
// test names.
const std::vector<FileCase>& Cases()
{
    static const std::vector<FileCase> cases = {
        {"CharacterDeviceOutputStaysADevice",
         [](Folder& f) -> std::string {
             // mknod of a character device needs root; without it the row is skipped.
             if (!Root())
                 return std::string(NeedsRoot);
             // The node is made inside the row's folder, so the test never writes to a system
             // device name.
             return ::mknod(f.P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? "" : "mknod failed";
         },
         [](const Folder& f) { return Run({"pack", f.text(), "-o", f.P("null")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The program must write through the device and leave the node, not put a regular
             // file in its place.
             EXPECT_TRUE(IsCharDevice(f.P("null")));
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"LinkToDevNullStaysALinkToADevice",
         [](Folder& f) -> std::string {
             // A link out of the folder to a system device; the check requires the link to stay a
             // link.
             fs::create_symlink("/dev/null", f.dir / "sink");
             return "";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P("sink")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             EXPECT_TRUE(fs::is_symlink(f.dir / "sink"));
             // lstat on the target itself, so a regular file put at /dev/null would fail the row.
             EXPECT_TRUE(IsCharDevice("/dev/null"));
         }},
        {"FifoOutputWithAReaderGetsTheBlock",
         [](Folder& f) -> std::string {
             // A fresh FIFO; without the reader opened below, the program would have no one to
             // write to.
             if (::mkfifo(f.P("fifo").c_str(), 0644) != 0)
                 return "mkfifo failed";
             // O_NONBLOCK lets the open return at once with no writer yet. The kept end is the
             // reader the program finds, and the check reads from it.
             f.keep = ::open(f.P("fifo").c_str(), O_RDONLY | O_NONBLOCK);
             return f.keep >= 0 ? "" : "cannot open the FIFO";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P("fifo")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // One byte more than the block. A longer output would then show as a mismatch instead
             // of being cut to fit.
             massiv got(TextData().size() + 1);
             // A single read is enough, since the program has exited and what it wrote stays in
             // the FIFO while this end is open.
             const ssize_t n = ::read(f.keep, got.data(), got.size());
             // A failed or empty read gives an empty buffer, which fails the comparison below.
             got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
             EXPECT_TRUE(got == TextData());
             EXPECT_TRUE(IsFifo(f.P("fifo")));
         }},
        {"FifoOutputWithoutAReaderIsRefusedAtOnce",
         [](Folder& f) -> std::string { return ::mkfifo(f.P("fifo").c_str(), 0644) == 0 ? "" : "mkfifo failed"; },
         [](const Folder& f) { return Run({"pack", f.text(), "-o", f.P("fifo")}); },
         [](const Outcome& run, const Folder& f) {
             // No reader exists, so the program must refuse at once with this message; a blocking
             // open would instead run into the 30-second deadline.
             FailedSaying(run, "Не удалось создать файл «" + f.P("fifo") + "»: это именованный канал, и его никто не читает");
             EXPECT_TRUE(IsFifo(f.P("fifo")));
         }},
        {"DevStdoutAppendsWhereTheShellAppends",
         [](Folder& f) -> std::string {
             // Three bytes that must still lead the file after the run.
             testfiles::WriteBytes(f.dir / "all.bin", {'o', 'l', 'd'});
             return "";
         },
         [](const Folder& f) {
             Child c = Run({"unpack", f.image(), "71", "-o", "/dev/stdout"});
             // Standard output is opened with O_APPEND on all.bin. Writing to /dev/stdout must
             // keep that and not truncate the file.
             c.output = f.P("all.bin");
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             massiv expected{'o', 'l', 'd'};
             expected.insert(expected.end(), TextData().begin(), TextData().end());
             // The old three bytes followed by the whole 2000-byte block.
             EXPECT_TRUE(f.Read("all.bin") == expected);
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"DevStdoutIntoAPipeCarriesTheBlockAndNothingElse", Nothing,
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", "/dev/stdout"}); },
         [](const Outcome& run, const Folder&) {
             Succeeded(run);
             // Standard output carries the block's bytes and nothing else; messages must go to
             // standard error.
             EXPECT_TRUE(run.out == std::string(TextData().begin(), TextData().end()));
             EXPECT_TRUE(Has(run.err, "распакован в «/dev/stdout».")) << run.err;
         }},
        {"DashInAndDashOutAreTheStandardStreams", Nothing,
         [](const Folder& f) {
             // "-" as input reads standard input, and "-o -" writes the packed block to standard
             // output.
             Child c = Run({"pack", "-", "-o", "-"});
             c.input = f.text();
             return c;
         },
         [](const Outcome& run, const Folder&) {
             Succeeded(run);
             // The expected bytes come from the fixture's packer for the same 200 bytes.
             const massiv block = fixture::PackedBlock(Small);
             EXPECT_TRUE(run.out == std::string(block.begin(), block.end()));
             // Compression ratio shown on standard error, because standard output holds the block.
             EXPECT_TRUE(Has(run.err, "Коэффициент сжатия 14%")) << run.err;
         }},
        {"StandardInputIsReadNoFurtherThanTheLargestInput", Nothing,
         [](const Folder& f) {
             Child c = Run({"pack", "-", "-o", f.P("out.lzs")});
             // /dev/zero never ends, so only a bound on how much standard input is read stops the
             // run.
             c.input = "/dev/zero";
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "Не удалось прочитать файл «-»: файл слишком велик");
             // A refused input must leave no output file at all.
             EXPECT_FALSE(fs::exists(f.dir / "out.lzs"));
         }},
        {"UnpackOverItsOwnImageIsRefused", Nothing,
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.image()}); },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "Файл результата «" + f.image() + "» — это тот же файл, что и исходный");
             ImageUntouched(f);
         }},
        {"UnpackOverItsImageThroughALinkIsRefused",
         [](Folder& f) -> std::string {
             // A relative link, resolved inside the folder, to the image.
             fs::create_symlink("game.bin", f.dir / "link.bin");
             return "";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "1", "-o", f.P("link.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // Only the shared part of the message is checked, since the path named may be the
             // link's.
             FailedSaying(run, "это тот же файл, что и исходный");
             ImageUntouched(f);
         }},
        {"UnpackAllOverItsImageThroughAHardLinkIsRefused",
         [](Folder& f) -> std::string {
             fs::create_directory(f.dir / "out");
             // The hard link shares the image's inode, so writing 003.bin would overwrite
             // game.bin.
             fs::create_hard_link(f.dir / "game.bin", f.dir / "out" / "003.bin");
             return "";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "all", "-o", f.P("out")}); },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "Файл результата «" + f.P("out/003.bin") + "» — это тот же файл");
             ImageUntouched(f);
             // Entry 4 names the shared random block too, so 004.bin complete shows what the run
             // wrote besides the refused name.
             EXPECT_TRUE(testfiles::ReadBytes(f.dir / "out" / "004.bin") == BigData());
         }},
        {"PackOverItsInputIsRefused", Nothing,
         [](const Folder& f) { return Run({"pack", f.text(), "-o", f.text()}); },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "это тот же файл, что и исходный");
             EXPECT_TRUE(f.Read("text.txt") == Small);
         }},
        {"SetuidOutputOfAnotherOwnerKeepsOwnerNotSetuid",
         [](Folder& f) -> std::string {
             // Ten bytes that the block replaces.
             testfiles::WriteBytes(f.dir / "tool", massiv(10, 'x'));
             // Under root the file is handed to uid 65534 first; without root only the mode part
             // of the row is checked.
             if (Root() && ::chown(f.P("tool").c_str(), 65534, 65534) != 0)
                 return "chown failed";
             // 04755 sets the setuid bit, which the check expects to be gone afterwards.
             return ::chmod(f.P("tool").c_str(), 04755) == 0 ? "" : "chmod failed";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P("tool")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             struct stat info;
             ASSERT_EQ(::stat(f.P("tool").c_str(), &info), 0);
             // Setuid dropped, the other permission bits kept: 04755 became 0755.
             EXPECT_EQ(info.st_mode & 07777, 0755u);
             if (Root()) {
                 // Owner and group kept as they were before the run, checked only when the test
                 // could set them.
                 EXPECT_EQ(info.st_uid, 65534u);
                 EXPECT_EQ(info.st_gid, 65534u);
             }
             EXPECT_TRUE(f.Read("tool") == TextData());
         }},
        {"PrivateOutputOfAnotherOwnerStaysTheirs",
         [](Folder& f) -> std::string {
             // chown to another owner needs root.
             if (!Root())
                 return NeedsRoot;
             testfiles::WriteBytes(f.dir / "theirs.bin", massiv(10, 'x'));
             // Both steps must succeed; a failed chmod reports the same reason.
             return ::chown(f.P("theirs.bin").c_str(), 65534, 65534) == 0 &&
                            ::chmod(f.P("theirs.bin").c_str(), 0640) == 0
                        ? ""
                        : "chown failed";
         },
         [](const Folder& f) { return Run({"pack", f.text(), "-o", f.P("theirs.bin")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             struct stat info;
             ASSERT_EQ(::stat(f.P("theirs.bin").c_str(), &info), 0);
             // Mode 0640 and uid/gid 65534 must survive the program replacing the file's contents.
             EXPECT_EQ(info.st_mode & 07777, 0640u);
             EXPECT_EQ(info.st_uid, 65534u);
             EXPECT_EQ(info.st_gid, 65534u);
         }},
        {"NamesThatAreNotUtf8AreUsedByteForByte",
         [](Folder& f) -> std::string {
             // The same length under the name a UTF-8 decoder would make of it.
             testfiles::WriteBytes(f.dir / NotUtf8, massiv(300, 'a'));
             // Same length as the NotUtf8 file, so only the byte values of the name tell them
             // apart.
             testfiles::WriteBytes(f.dir / Replaced, massiv(300, 'b'));
             return "";
         },
         [](const Folder& f) { return Run({"pack", f.P(NotUtf8), "--json"}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The output name keeps the input's raw bytes, and the contents are the 'a' file
             // packed.
             EXPECT_TRUE(f.Read(NotUtf8 + ".lzs") == fixture::PackedBlock(massiv(300, 'a')));
             // No output may appear under the replacement-character name.
             EXPECT_FALSE(fs::exists(f.dir / (Replaced + ".lzs")));
             // In C++, "\\\\x" is two backslashes: JSON's escape of the backslash in the \xF2
             // notation the program shows for each byte that is not valid UTF-8.
             const std::string shown = f.P("") + "\\\\xF2\\\\xE5\\\\xEA\\\\xF1\\\\xF2.bin";
             // ratio rounds to the nearest percent: if the packed size were 12, then (1200 + 150)
             // / 300 = 4.
             EXPECT_EQ(run.out, "{\"input\":\"" + shown + "\",\"output\":\"" + shown +
                                    ".lzs\",\"size\":300,\"packed\":" +
                                    std::to_string(fixture::PackedBlock(massiv(300, 'a')).size()) + ",\"ratio\":" +
                                    std::to_string((fixture::PackedBlock(massiv(300, 'a')).size() * 100 + 150) / 300) +
                                    "}\n");
         }},
        {"OutputNameThatIsNotUtf8IsMadeAsGiven", Nothing,
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P("bad\xFF\xFE.bin")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             EXPECT_TRUE(f.Read("bad\xFF\xFE.bin") == TextData());
             // Standard output shows those bytes as \xFF\xFE escapes.
             EXPECT_TRUE(Has(run.out, "bad\\xFF\\xFE.bin")) << run.out;
         }},
        {"NameOf255BytesIsWrittenAndReplaced",
         [](Folder& f) -> std::string {
             // A name at 255 bytes, the common limit for one path component on Linux file systems,
             // already holding three bytes.
             testfiles::WriteBytes(f.dir / std::string(255, 'n'), {1, 2, 3});
             return "";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P(std::string(255, 'n'))}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The old contents were replaced by the block even though the name is at the limit.
             EXPECT_TRUE(f.Read(std::string(255, 'n')) == TextData());
         }},
        {"DanglingLinkMakesTheFileItNames",
         [](Folder& f) -> std::string {
             // A relative link to a name that does not exist yet.
             fs::create_symlink("made.bin", f.dir / "link.bin");
             return "";
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", f.P("link.bin")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The link stays a link, and its target is created with the block.
             EXPECT_TRUE(fs::is_symlink(f.dir / "link.bin"));
             EXPECT_TRUE(f.Read("made.bin") == TextData());
         }},
        {"LinkLoopIsAClearError",
         [](Folder& f) -> std::string {
             // Two links naming each other, so resolving either one never ends.
             fs::create_symlink("b.bin", f.dir / "a.bin");
             fs::create_symlink("a.bin", f.dir / "b.bin");
             return "";
         },
         [](const Folder& f) { return Run({"pack", f.text(), "-o", f.P("a.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // The loop is reported in words as a failure to create the file.
             FailedSaying(run, "Не удалось создать файл «" + f.P("a.bin") +
                                   "»: символические ссылки указывают друг на друга");
             // The link stays as it was.
             EXPECT_TRUE(fs::is_symlink(f.dir / "a.bin"));
         }},
        {"FifoInputWithoutAWriterIsRefusedAtOnce",
         [](Folder& f) -> std::string { return ::mkfifo(f.P("fifo").c_str(), 0644) == 0 ? "" : "mkfifo failed"; },
         [](const Folder& f) { return Run({"pack", f.P("fifo"), "-o", f.P("out.lzs")}); },
         [](const Outcome& run, const Folder& f) {
             // Refused at once with a message; a reading open would otherwise block until the
             // deadline.
             FailedSaying(run, "Не удалось прочитать файл «" + f.P("fifo") + "»: это именованный канал, и в него ничего не записали");
         }},
        {"DeviceInputIsRefusedUnread", Nothing,
         [](const Folder& f) { return Run({"pack", "/dev/zero", "-o", f.P("out.lzs")}); },
         [](const Outcome& run, const Folder& f) {
             // Refused when opened, and no output file is created.
             FailedSaying(run, "Не удалось открыть файл «/dev/zero»: это не обычный файл");
             EXPECT_FALSE(fs::exists(f.dir / "out.lzs"));
         }},
        {"DeviceMadeHereIsRefusedAsAnImage",
         [](Folder& f) -> std::string {
             if (!Root())
                 return std::string(NeedsRoot);
             // A character device node inside the folder; needs root.
             return ::mknod(f.P("urandom").c_str(), S_IFCHR | 0666, makedev(1, 9)) == 0 ? "" : "mknod failed";
         },
         [](const Folder& f) { return Run({"list", f.P("urandom")}); },
         [](const Outcome& run, const Folder& f) {
             // list takes it as an image and must refuse it by its type.
             FailedSaying(run, "Не удалось открыть файл «" + f.P("urandom") + "»: это не обычный файл");
         }},
        {"SocketInputIsRefused",
         [](Folder& f) -> std::string {
             // Zero-initialized, so sun_path stays null-terminated after the copy below.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = f.P("socket");
             // sun_path has a fixed size; a folder path that long cannot name a socket, so the row
             // is skipped.
             if (path.size() >= sizeof address.sun_path)
                 return "the folder's name is too long for a socket";
             path.copy(address.sun_path, path.size());
             // The descriptor is kept in the folder so that TearDown closes it.
             f.keep = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // bind creates the socket's name in the folder; the program meets it as the FILE of
             // fit.
             return ::bind(f.keep, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? ""
                                                                                                : "bind failed";
         },
         [](const Folder& f) { return Run({"fit", f.image(), "71", f.P("socket")}); },
         [](const Outcome& run, const Folder& f) {
             // fit answers a question: 2 when it cannot be answered.
             EXPECT_EQ(run.status, 2) << run.err;
             // The message is still the same refusal as for other non-regular files.
             EXPECT_TRUE(Has(run.err, "Не удалось открыть файл «" + f.P("socket") + "»: это не обычный файл"))
                 << run.err;
         }},
        {"HugeInputIsRefusedFromItsSize",
         [](Folder& f) -> std::string {
             // ftruncate to 1 << 30 = 1073741824 bytes of holes, the number the message must show.
             const int fd = ::open(f.P("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
             const bool made = fd >= 0 && ::ftruncate(fd, off_t(1) << 30) == 0;
             ::close(fd);
             return made ? "" : "cannot make a sparse file";
         },
         [](const Folder& f) { return Run({"pack", f.P("huge.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // The size comes from the file's metadata, so the gigabyte of holes is never read.
             FailedSaying(run, "Файл «" + f.P("huge.bin") + "» слишком велик для упаковки: в нём 1073741824 байта");
             // No output file may be started for a refused input.
             EXPECT_FALSE(fs::exists(f.dir / "huge.bin.lzs"));
         }},
        {"SparseImageOf5GiBIsListedAndNoAddressWraps", SparseImage,
         [](const Folder& f) { return Run({"list", f.P("huge.bin"), "--json"}); },
         [](const Outcome& run, const Folder&) {
             // Status 0, even with block 0 damaged.
             Succeeded(run);
             // The substr ends after the second newline, so only the lines for blocks 0 and 1 are
             // compared.
             EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
                       "{\"block\":0,\"status\":\"damaged\",\"start\":\"$FFFFFFF8\",\"shared_with\":null}\n"
                       "{\"block\":1,\"status\":\"ok\",\"start\":\"$FFFFFF00\",\"end\":\"$FFFFFF0B\","
                       "\"packed\":12,\"size\":32,\"shared_with\":null,\"gap\":236}\n");
         }},
        {"OutOfMemoryIsReportedNotACrash",
         [](Folder&) -> std::string { return Sanitized ? "AddressSanitizer cannot run under a memory limit" : ""; },
         [](const Folder&) {
             // An image from standard input may be 256 MiB; 128 MiB of memory
             // runs out first.
             Child c = Run({"list", "-"});
             // Endless zeros as an image on standard input.
             c.input = "/dev/zero";
             // 128 << 20 = 134217728 bytes of address space.
             c.memoryLimit = rlim_t(128) << 20;
             return c;
         },
         [](const Outcome& run, const Folder&) {
             // Running out of memory must end as this message with status 1, not as a crash.
             FailedSaying(run, "Не хватает памяти: действие прервано, файлы не изменены.");
         }},
        {"EmptyFolderNameIsARussianError", Nothing,
         [](const Folder& f) { return Run({"unpack", f.image(), "all", "-o", ""}); },
         [](const Outcome& run, const Folder&) {
             // An empty -o for `unpack all` is refused with a message.
             FailedSaying(run, "Не удалось создать папку: имя папки не указано");
         }},
        {"FileSizeLimitIsReportedNotFatal",
         [](Folder& f) -> std::string {
             // Three old bytes that must survive the failed write.
             testfiles::WriteBytes(f.dir / "old.bin", {1, 2, 3});
             return "";
         },
         [](const Folder& f) {
             Child c = Run({"unpack", f.image(), "71", "-o", f.P("old.bin")});
             // 1000 bytes is less than the 2000-byte block, so writing the block must fail
             // part-way.
             c.fileSizeLimit = 1000;
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             // The limit is reported as "file too large" and the run exits with status 1; Execute
             // set SIGXFSZ back to its default, which would otherwise end the process.
             FailedSaying(run, "Не удалось записать файл «" + f.P("old.bin") + "»: файл слишком велик");
             // The old file is untouched and the partial temporary file is gone.
             EXPECT_TRUE(f.Read("old.bin") == (massiv{1, 2, 3}));
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"FullDiskLeavesTheOldFileAndNoTemporary",
         [](Folder& f) -> std::string {
             if (!Root())
                 return std::string(NeedsRoot);
             // mount needs root; a tmpfs of 32 KiB is the small disk.
             fs::create_directory(f.dir / "small");
             if (::mount("tmpfs", f.P("small").c_str(), "tmpfs", 0, "size=32k") != 0)
                 return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
             testfiles::WriteBytes(f.dir / "small" / "old.bin", {1, 2, 3});
             return std::string();
         },
         [](const Folder& f) { return Run({"unpack", f.image(), "4", "-o", f.P("small/old.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // A full disk is reported, old.bin keeps its three bytes, and no temporary file is
             // left.
             FailedSaying(run, "Не удалось записать файл «" + f.P("small/old.bin") + "»: на диске нет места");
             EXPECT_TRUE(f.Read("small/old.bin") == (massiv{1, 2, 3}));
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
             ::umount(f.P("small").c_str());
         }},
        {"FullStandardOutputIsAFailure", Nothing,
         [](const Folder& f) {
             Child c = Run({"list", f.image()});
             // /dev/full accepts the open, but every write fails for lack of space.
             c.output = "/dev/full";
             return c;
         },
         [](const Outcome& run, const Folder&) {
             // A failed write of list's results must end with status 1 and this message on
             // standard error.
             FailedSaying(run, "Не удалось записать результаты в стандартный вывод.");
         }},
        {"BlockToAFullStandardOutputIsAFailure", Nothing,
         [](const Folder& f) {
             Child c = Run({"unpack", f.image(), "71", "-o", "-"});
             c.output = "/dev/full";
             return c;
         },
         [](const Outcome& run, const Folder&) {
             // A block written to a full standard output is reported under the name "-".
             FailedSaying(run, "Не удалось записать файл «-»: на диске нет места");
         }},
        OddCopy("BackupThatIsALinkIsRefusedAndItsTargetUntouched", "game.bin.bak",
                  [](const Folder& f) { fs::create_symlink("victim.txt", f.dir / "game.bin.bak"); },
                  [](const Folder& f) { return fs::is_symlink(f.dir / "game.bin.bak"); }),
        OddCopy("BackupThatIsALinkToDevNullIsRefused", "game.bin.bak",
                  [](const Folder& f) { fs::create_symlink("/dev/null", f.dir / "game.bin.bak"); },
                  [](const Folder& f) { return fs::is_symlink(f.dir / "game.bin.bak"); }),
        OddCopy("BackupThatIsAFifoIsRefused", "game.bin.bak",
                  [](const Folder& f) { ::mkfifo(f.P("game.bin.bak").c_str(), 0644); },
                  [](const Folder& f) { return IsFifo(f.P("game.bin.bak")); }),
        OddCopy("BackupThatIsAFolderIsRefused", "game.bin.bak",
                  [](const Folder& f) { fs::create_directory(f.dir / "game.bin.bak"); },
                  [](const Folder& f) { return fs::is_directory(f.dir / "game.bin.bak"); }),
        OddCopy("PristineCopyThatIsALinkIsRefused", "game.bin.orig",
                  [](const Folder& f) { fs::create_symlink("victim.txt", f.dir / "game.bin.orig"); },
                  [](const Folder& f) { return fs::is_symlink(f.dir / "game.bin.orig"); }),
        {"ReplaceKeepsTheOldImageAsBackupAndOnceAsPristineCopy",
         [](Folder& f) {
             // A hard link at the backup's name: replaced by a new file, so
             // what it linked to keeps its bytes.
             testfiles::WriteBytes(f.dir / "victim.txt", {'m', 'i', 'n', 'e'});
             // A hard link at the backup's name: overwriting it in place would change victim.txt
             // too.
             fs::create_hard_link(f.dir / "victim.txt", f.dir / "game.bin.bak");
             return std::string();
         },
         [](const Folder& f) { return ReplaceText(f); },
         [](const Outcome& run, const Folder& f) {
             // The first replace makes both .bak and .orig from the old image.
             Succeeded(run);
             ImageHasTheNewBlock(f);
             EXPECT_TRUE(f.Read("game.bin.bak") == GameImage());
             EXPECT_TRUE(f.Read("game.bin.orig") == GameImage());
             // The hard-linked file keeps its bytes, so the backup was written as a new file.
             EXPECT_TRUE(f.Read("victim.txt") == (massiv{'m', 'i', 'n', 'e'}));
             // Both copies are named on standard output.
             EXPECT_TRUE(Has(run.out, "Каким он был до этой замены — в «" + f.P("game.bin.bak") + "».")) << run.out;
             EXPECT_TRUE(Has(run.out, "Каким он был до первой замены — в «" + f.P("game.bin.orig") + "»")) << run.out;
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"PristineCopyIsNeverReplaced",
         [](Folder& f) {
             // An existing .orig of five bytes must never be overwritten.
             testfiles::WriteBytes(f.dir / "game.bin.orig", {'f', 'i', 'r', 's', 't'});
             return std::string();
         },
         [](const Folder& f) { return ReplaceText(f); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // .orig is kept and .bak made, and the message about the first replacement does not
             // appear.
             EXPECT_TRUE(f.Read("game.bin.orig") == (massiv{'f', 'i', 'r', 's', 't'}));
             EXPECT_TRUE(f.Read("game.bin.bak") == GameImage());
             EXPECT_FALSE(Has(run.out, "до первой замены")) << run.out;
         }},
        {"TheSameBlockAgainWritesNothing",
         [](Folder& f) {
             // The same 2000 bytes block 71 already holds.
             testfiles::WriteBytes(f.dir / "same.txt", TextData());
             // An old backup that must stay as it is when nothing is written.
             testfiles::WriteBytes(f.dir / "game.bin.bak", {'o', 'l', 'd'});
             return std::string();
         },
         [](const Folder& f) { return Run({"replace", f.image(), "71", f.P("same.txt")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // An identical block: no image write, no backup rotation, and no .orig made.
             EXPECT_TRUE(Has(run.out, "Образ не изменён, ничего не записано.")) << run.out;
             ImageUntouched(f);
             EXPECT_TRUE(f.Read("game.bin.bak") == (massiv{'o', 'l', 'd'}));
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.orig"));
         }},
        {"NoBackupMakesNeitherCopy", Nothing, [](const Folder& f) { return ReplaceText(f, {"--no-backup"}); },
         [](const Outcome& run, const Folder& f) {
             // --no-backup: the image changes, and neither copy exists afterwards.
             Succeeded(run);
             ImageHasTheNewBlock(f);
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.bak"));
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.orig"));
         }},
        {"WriteProtectedImageIsRefused",
         [](Folder& f) {
             ::chmod(f.image().c_str(), 0444);
             // Root bypasses file permissions in the kernel, so when the suite runs as root the
             // expected refusal can only come from the program checking the mode bits itself.
             return std::string();
         },
         [](const Folder& f) { return ReplaceText(f, {"--no-backup"}); },
         [](const Outcome& run, const Folder& f) {
             // The image and the folder are left with no temporary file.
             FailedSaying(run, "«" + f.image() + "»: файл защищён от записи. Образ не изменён.");
             ImageUntouched(f);
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"ImageAnotherRunIsChangingIsRefusedAfterAWait",
         [](Folder& f) {
             // The lock is held by the test for the whole run and released when TearDown closes
             // keep.
             f.keep = ::open(f.image().c_str(), O_RDONLY);
             // flock on a descriptor of the image itself, so the program's lock on game.bin
             // conflicts with it.
             return f.keep >= 0 && ::flock(f.keep, LOCK_EX) == 0 ? "" : "cannot lock the image";
         },
         [](const Folder& f) { return ReplaceText(f); },
         [](const Outcome& run, const Folder& f) {
             // The message says another copy of the program is changing the image; the row's name
             // says this comes after a wait.
             FailedSaying(run, "«" + f.image() + "»: образ заблокирован: его сейчас меняет другая копия программы. Образ не изменён.");
             ImageUntouched(f);
             // No backup is made when the lock was never obtained.
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.bak"));
         }},
        {"CopiesTakeTheImagesPermissionsAndOwnerNotTheOldBackups",
         [](Folder& f) {
             ::chmod(f.image().c_str(), 0600);
             // The old backup gets mode 0644, and under root another owner, so copying its
             // attributes would show.
             testfiles::WriteBytes(f.dir / "game.bin.bak", {'o', 'l', 'd'});
             ::chmod(f.P("game.bin.bak").c_str(), 0644);
             // As root: an older backup made by someone else.
             if (Root() && ::chown(f.P("game.bin.bak").c_str(), 65534, 65534) != 0)
                 return "chown failed";
             // Outside root, only the mode part of the check is meaningful.
             return "";
         },
         [](const Folder& f) { return ReplaceText(f); },
         [](const Outcome& run, const Folder& f) {
             // Both copies now exist beside the image.
             Succeeded(run);
             struct stat image, backup, original;
             ASSERT_EQ(::stat(f.image().c_str(), &image), 0);
             ASSERT_EQ(::stat(f.P("game.bin.bak").c_str(), &backup), 0);
             ASSERT_EQ(::stat(f.P("game.bin.orig").c_str(), &original), 0);
             // Each copy has the image's 0600 and its uid and gid, not those of the older backup.
             for (const struct stat* copy : {&backup, &original}) {
                 EXPECT_EQ(copy->st_mode & 07777, 0600u);
                 EXPECT_EQ(copy->st_uid, image.st_uid);
                 EXPECT_EQ(copy->st_gid, image.st_gid);
             }
         }},
        {"LeftoverOfAKilledRunIsRemovedAndNamed",
         [](Folder& f) {
             // Names that testfiles::IsTemporaryName takes as left by a killed run, beside the
             // image and beside its backup.
             testfiles::WriteBytes(f.dir / ".game.bin.tavolsk-Dead01", massiv(100, 'x'));
             testfiles::WriteBytes(f.dir / ".game.bin.bak.tavolsk-Dead02", massiv(100, 'x'));
             return std::string();
         },
         [](const Folder& f) { return ReplaceText(f); },
         [](const Outcome& run, const Folder& f) {
             // The replace succeeds, and both leftovers are gone.
             Succeeded(run);
             for (const char* left : {".game.bin.tavolsk-Dead01", ".game.bin.bak.tavolsk-Dead02"})
                 EXPECT_FALSE(fs::exists(f.dir / left)) << left;
             // Each removal is named on standard error.
             EXPECT_TRUE(Has(run.err, "Удалён временный файл «" + f.P(".game.bin.tavolsk-Dead01") + "»")) << run.err;
             // With no backup beside the image, a backup's temporary file
             // that is not the image is one a killed run set aside: it is
             // put back, then turned over as any backup is.
             EXPECT_TRUE(Has(run.err, "резервную копию «" + f.P("game.bin.bak") + "»")) << run.err;
             // The replacement was made after the cleanup.
             ImageHasTheNewBlock(f);
         }},
        {"ImageOver4GiBIsRefusedFromItsSize", SparseImage,
         [](const Folder& f) { return Run({"replace", f.P("huge.bin"), "0", f.text()}); },
         [](const Outcome& run, const Folder& f) {
             // 5368709120 bytes = 5 << 30, read from the file's size before anything is loaded.
             FailedSaying(run, "«" + f.P("huge.bin") + "» больше 4 ГиБ (5368709120 байт)");
             // No backup and no temporary file for a refused image.
             EXPECT_FALSE(fs::exists(f.dir / "huge.bin.bak"));
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"FolderTheUserCannotWriteLeavesTheImageAndTheOlderBackup",
         [](Folder& f) -> std::string {
             // Needs root to run the command as another user.
             if (!Root())
                 return std::string(NeedsRoot);
             // The image and its backup the user may write, their folder not.
             testfiles::WriteBytes(f.dir / "game.bin.bak", {'o', 'l', 'd'});
             // Both copies exist beforehand, so the check can see they are untouched.
             testfiles::WriteBytes(f.dir / "game.bin.orig", {'o', 'r', 'g'});
             // Mode 0666 lets uid 65534 write each file in place; the folder's own mode is not
             // changed.
             for (const char* name : {"game.bin", "game.bin.bak", "game.bin.orig", "text.txt"})
                 ::chmod(f.P(name).c_str(), 0666);
             return std::string();
         },
         [](const Folder& f) {
             Child c = ReplaceText(f);
             // The command runs as 65534, which may not create files in the folder.
             c.user = 65534;
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             // The message says the image and the older backup are both as they were.
             FailedSaying(run, "«" + f.image() + "»: нет прав доступа. Образ не изменён, резервная копия «" +
                                   f.P("game.bin.bak") + "» прежняя.");
             ImageUntouched(f);
             // The old three-byte backup was not rotated.
             EXPECT_TRUE(f.Read("game.bin.bak") == (massiv{'o', 'l', 'd'}));
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
         }},
        {"FullDiskDuringReplaceLeavesTheImageAndTheOlderBackup",
         [](Folder& f) -> std::string {
             if (!Root())
                 return std::string(NeedsRoot);
             // The tmpfs holds the image and its copies.
             fs::create_directory(f.dir / "small");
             // Room for the image and its older backup, not for a new image.
             const std::string size = "size=" + std::to_string(GameImage().size() + GameImage().size() / 2);
             // errno is shown when the mount fails.
             if (::mount("tmpfs", f.P("small").c_str(), "tmpfs", 0, size.c_str()) != 0)
                 return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
             testfiles::WriteBytes(f.dir / "small" / "game.bin", GameImage());
             testfiles::WriteBytes(f.dir / "small" / "game.bin.bak", {'o', 'l', 'd'});
             testfiles::WriteBytes(f.dir / "small" / "game.bin.orig", {'o', 'r', 'g'});
             return std::string();
         },
         [](const Folder& f) { return Run({"replace", f.P("small/game.bin"), "71", f.text()}); },
         [](const Outcome& run, const Folder& f) {
             // The full disk is reported with the image and the older backup left as they were.
             FailedSaying(run, "на диске нет места. Образ не изменён, резервная копия «" + f.P("small/game.bin.bak") +
                                   "» прежняя.");
             EXPECT_TRUE(f.Read("small/game.bin") == GameImage());
             EXPECT_TRUE(f.Read("small/game.bin.bak") == (massiv{'o', 'l', 'd'}));
             // No temporary file stays on the full tmpfs.
             EXPECT_EQ(f.Leftovers(), std::vector<std::string>{});
             ::umount(f.P("small").c_str());
         }},
        {"ReplaceToStandardOutputGivesTheImageAlone", Nothing,
         [](const Folder& f) { return Run({"replace", f.image(), "71", f.text(), "-o", "-"}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // Standard output is exactly the new image.
             const massiv image(run.out.begin(), run.out.end());
             // Block 71 is rewritten in place, so the size is unchanged.
             EXPECT_EQ(image.size(), GameImage().size());
             EXPECT_TRUE(UnpackBlock(image, TextEntry).bytes == Small);
             // Messages go to standard error, since standard output carries the image.
             EXPECT_TRUE(Has(run.err, "Блок 71 записан на старое место ($")) << run.err;
             EXPECT_TRUE(Has(run.err, "): новый блок — 29 байт, места — ")) << run.err;
             // game.bin is untouched and no backup is made.
             ImageUntouched(f);
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.bak"));
         }},
        {"UnpackAsJsonToStandardOutputGivesTheBlockAlone", Nothing,
         [](const Folder& f) { return Run({"unpack", f.image(), "71", "-o", "-", "--json"}); },
         [](const Outcome& run, const Folder&) {
             Succeeded(run);
             EXPECT_TRUE(run.out == std::string(TextData().begin(), TextData().end()));
             // The JSON record goes to standard error instead.
             EXPECT_TRUE(Has(run.err, "{\"block\":71,\"status\":\"ok\",\"written\":true")) << run.err;
         }},
        {"ReplaceToStandardOutputAppendedToItsImageIsRefused", Nothing,
         [](const Folder& f) {
             // "-o -" to a standard output that is appended to the image itself.
             Child c = Run({"replace", f.image(), "71", f.text(), "-o", "-"});
             // Appending to the image makes the output the same file as the source.
             c.output = f.image();
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             // The program must see through "-" to the file behind it.
             FailedSaying(run, "Файл результата «-» — это тот же файл, что и исходный");
             ImageUntouched(f);
         }},
        {"ReplaceOutputThatIsItsBlockFileIsRefused", Nothing,
         [](const Folder& f) { return Run({"replace", f.image(), "71", f.text(), "-o", f.text()}); },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "Файл результата «" + f.text() + "» — это тот же файл, что и исходный");
             // The block file keeps its 200 bytes.
             EXPECT_TRUE(f.Read("text.txt") == Small);
             ImageUntouched(f);
         }},
        {"ReplaceOutputThatIsABlockFileOfItsFolderThroughALinkIsRefused",
         [](Folder& f) -> std::string {
             // b/ holds a block file named after entry 71, which --from reads.
             fs::create_directory(f.dir / "b");
             testfiles::WriteBytes(f.dir / "b" / "071.bin", Small);
             // new.bin links to that block file, so writing the output would overwrite an input.
             fs::create_symlink("b/071.bin", f.dir / "new.bin");
             return "";
         },
         [](const Folder& f) { return Run({"replace", f.image(), "--from", f.P("b"), "-o", f.P("new.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // Refused by the resolved file; both the link and its target stay as they were.
             FailedSaying(run, "Файл результата «" + f.P("new.bin") + "» — это тот же файл, что и исходный");
             EXPECT_TRUE(f.Read("b/071.bin") == Small);
             EXPECT_TRUE(fs::is_symlink(f.dir / "new.bin"));
             ImageUntouched(f);
         }},
        {"ReplaceOutputThatReadsAsStandardInputIsRefused", Nothing,
         [](const Folder& f) {
             // FILE "-" reads standard input, which is text.txt itself.
             Child c = Run({"replace", f.image(), "71", "-", "-o", f.text()});
             c.input = f.text();
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             // The output is the same file that standard input reads.
             FailedSaying(run, "Файл результата «" + f.text() + "» — это тот же файл, что и исходный");
             EXPECT_TRUE(f.Read("text.txt") == Small);
         }},
        {"ReplaceWithTheBackupAsItsFileThroughAHardLinkIsRefused",
         [](Folder& f) -> std::string {
             // The backup holds the 200 bytes, so it would be a valid FILE.
             testfiles::WriteBytes(f.dir / "game.bin.bak", Small);
             // e.bin is a hard link: the same inode as the backup under another name.
             fs::create_hard_link(f.dir / "game.bin.bak", f.dir / "e.bin");
             return "";
         },
         [](const Folder& f) { return Run({"replace", f.image(), "71", f.P("e.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // Refused because it is the backup, which may be neither FILE nor -o.
             FailedSaying(run, "«" + f.P("e.bin") + "» — это резервная копия образа («" + f.image() +
                                   ".bak»): её нельзя указывать ни как ФАЙЛ, ни как -o. Образ не изменён.");
             EXPECT_TRUE(f.Read("game.bin.bak") == Small);
             ImageUntouched(f);
         }},
        {"ReplaceOutputNamedAsTheOriginalCopyIsRefused", Nothing,
         [](const Folder& f) { return Run({"replace", f.image(), "71", f.text(), "-o", f.image() + ".orig"}); },
         [](const Outcome& run, const Folder& f) {
             FailedSaying(run, "«" + f.image() + ".orig» — это резервная копия образа: её нельзя");
             // The refusal goes by name, and no .orig is created.
             EXPECT_FALSE(fs::exists(f.dir / "game.bin.orig"));
             ImageUntouched(f);
         }},
        {"FitReadsItsFileFromStandardInput", Nothing,
         [](const Folder& f) {
             // fit reads its FILE from standard input.
             Child c = Run({"fit", f.image(), "71", "-"});
             c.input = f.text();
             return c;
         },
         [](const Outcome& run, const Folder&) {
             // Status 0, and the answer on standard output.
             Succeeded(run);
             EXPECT_TRUE(Has(run.out, "Блок 71 помещается на старое место ($")) << run.out;
             EXPECT_TRUE(Has(run.out, "): новый блок — 29 байт, места — ")) << run.out;
         }},
        {"StandardInputTooShortForAnImageIsCalledDataNotAFileNamedDash", Nothing,
         [](const Folder& f) {
             Child c = Run({"list", "-"});
             // The 200 bytes of text.txt are too short for an image.
             c.input = f.text();
             return c;
         },
         [](const Outcome& run, const Folder&) {
             EXPECT_EQ(run.status, 1) << run.err;
             EXPECT_TRUE(Has(run.err, "Данные со стандартного ввода не похожи на образ игры: они слишком коротки"))
                 << run.err;
             // The message speaks of standard input, never of a file named "-".
             EXPECT_FALSE(Has(run.err, "«-»")) << run.err;
         }},
        {"ReplaceReadsItsImageFromStandardInput", Nothing,
         [](const Folder& f) {
             // The image comes from standard input, and the result goes to new.bin.
             Child c = Run({"replace", "-", "71", f.text(), "-o", f.P("new.bin")});
             c.input = f.image();
             return c;
         },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             EXPECT_TRUE(UnpackBlock(f.Read("new.bin"), TextEntry).bytes == Small);
             EXPECT_TRUE(Has(run.out, "Новый образ записан")) << run.out;
             // game.bin is only read through standard input, never written.
             ImageUntouched(f);
         }},
        {"UnpackAllKeepsAnEditedFileAndNamesIt", EditedBlockFolder,
         [](const Folder& f) { return Run({"unpack", f.image(), "all", "-o", f.P("out")}); },
         [](const Outcome& run, const Folder& f) {
             // The edited file is kept with a message, and --force is named as the way to
             // overwrite it.
             Succeeded(run);
             EXPECT_TRUE(Has(run.err, "Файл «" + f.P("out/071.bin") +
                                          "» не совпадает с блоком 71: видимо, его изменили. Он оставлен как есть; "
                                          "перезаписать его: --force."))
                 << run.err;
             // 429 entries in the count: 427 unpacked (one of them the unchanged 004.bin), one
             // skipped for its method, one kept.
             EXPECT_TRUE(Has(run.out, "Распаковано: 427 блоков из 429 (из них уже были на месте: 1 файл). "
                                      "Пропущено (другой метод сжатия): 1 блок. Оставлено изменённых: 1 файл."))
                 << run.out;
             // 071.bin and 004.bin are as EditedBlockFolder left them.
             EditedFileKept(f);
         }},
        {"UnpackAllAsJsonCountsTheKeptFile", EditedBlockFolder,
         [](const Folder& f) { return Run({"unpack", f.image(), "all", "-o", f.P("out"), "--json"}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // In JSON, the kept file is written:false with kept:true.
             EXPECT_TRUE(Has(run.out, "{\"block\":71,\"status\":\"ok\",\"written\":false,\"kept\":true,"))
                 << run.out;
             // The identical file is written:false with unchanged:true.
             EXPECT_TRUE(Has(run.out, "{\"block\":4,\"status\":\"ok\",\"written\":false,\"unchanged\":true,"));
             // The summary record ends the output: 427 unpacked, 1 unchanged, 1 skipped, 0 failed,
             // 1 kept.
             EXPECT_TRUE(Has(run.out, "{\"unpacked\":427,\"unchanged\":1,\"skipped\":1,\"failed\":0,\"failed_entries\":[],\"kept\":1}\n")) << run.out;
             EditedFileKept(f);
         }},
        {"UnpackAllWithForceOverwritesAnEditedFile", EditedBlockFolder,
         [](const Folder& f) { return Run({"unpack", f.image(), "all", "-o", f.P("out"), "--force"}); },
         [](const Outcome& run, const Folder& f) {
             // --force replaces the edited file with the block.
             Succeeded(run);
             EXPECT_TRUE(f.Read("out/071.bin") == TextData());
             // No kept files are mentioned.
             EXPECT_FALSE(Has(run.out, "Оставлено")) << run.out;
         }},
        {"ReplaceFromAFolderNamesAFifoAndADanglingLinkAndReadsNeither",
         [](Folder& f) -> std::string {
             // b/ holds a FIFO, a dangling link and a link to a file.
             fs::create_directory(f.dir / "b");
             // A FIFO named after entry 71.
             if (::mkfifo(f.P("b/071.bin").c_str(), 0644) != 0)
                 return "mkfifo failed";
             // A writer that never ends: reading the FIFO would wait forever.
             f.keep = ::open(f.P("b/071.bin").c_str(), O_RDWR | O_NONBLOCK);
             // Dangling: nowhere.bin does not exist.
             fs::create_symlink("nowhere.bin", f.dir / "b" / "072.bin");
             // Resolves to text.txt, so entry 20 is replaced from it.
             fs::create_symlink("../text.txt", f.dir / "b" / "020.bin");   // a link to a file is a file
             // keep must be open, or the row is skipped.
             return f.keep >= 0 ? "" : "cannot open the FIFO";
         },
         [](const Folder& f) { return Run({"replace", f.image(), "--from", f.P("b"), "-o", f.P("new.bin")}); },
         [](const Outcome& run, const Folder& f) {
             // The FIFO is refused unread and the dangling link named, and the run still exits
             // with status 1.
             FailedSaying(run, "Не удалось открыть файл «" + f.P("b/071.bin") + "»: это не обычный файл");
             EXPECT_TRUE(Has(run.err, "Не удалось открыть файл «" + f.P("b/072.bin") +
                                          "»: это ссылка на файл, которого нет"))
                 << run.err;
             // One replaced, two not replaced, 426 entries without a file.
             EXPECT_TRUE(Has(run.out, "Заменено блоков: 1; без изменений: 0; не заменено: 2; без файла: 426 указателей.")) << run.out;
             // Block 20 of the new image is text.txt through the link.
             EXPECT_TRUE(UnpackBlock(f.Read("new.bin"), 20).bytes == Small);
             // The FIFO is still a FIFO afterwards.
             EXPECT_TRUE(IsFifo(f.P("b/071.bin")));
             ImageUntouched(f);
         }},
        {"FileWhoseSizeReadsZeroIsReadToItsEnd", Nothing,
         [](const Folder& f) { return Run({"pack", "/proc/self/status", "-o", f.P("status.lzs")}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The packed output is longer than three bytes, so the contents were read despite the
             // zero size.
             const massiv block = f.Read("status.lzs");
             ASSERT_GT(block.size(), 3u);
             EXPECT_EQ(block[0], 3);
             EXPECT_TRUE(Has(run.out, "«/proc/self/status» → «")) << run.out;
         }},
        {"ControlCharactersInANameKeepTheMessageOneLine",
         [](Folder& f) -> std::string {
             // A 300-byte file under the control-character name.
             testfiles::WriteBytes(f.dir / ControlName, massiv(300, 'a'));
             return "";
         },
         [](const Folder& f) { return Run({"pack", f.P(ControlName)}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // The output keeps the raw name plus ".lzs".
             EXPECT_TRUE(fs::exists(f.dir / (ControlName + ".lzs")));
             // Exactly one newline, the last byte: the name's newline is escaped in the message.
             EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
             // Each control byte is shown as an escape.
             EXPECT_TRUE(Has(run.out, "line\\nbreak\\ttab\\x01\\xC2\\x85.bin.lzs»")) << run.out;
         }},
        {"ControlCharactersInANameKeepTheJsonValid",
         [](Folder& f) -> std::string {
             // The same file again, now for --json.
             testfiles::WriteBytes(f.dir / ControlName, massiv(300, 'a'));
             return "";
         },
         [](const Folder& f) { return Run({"pack", f.P(ControlName), "--json"}); },
         [](const Outcome& run, const Folder& f) {
             Succeeded(run);
             // One JSON line, whose only newline is the final one.
             EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
             // rfind with position 0 tests whether the output starts with this prefix; the doubled
             // backslashes are JSON's escape of each backslash in the escapes.
             EXPECT_EQ(run.out.rfind("{\"input\":\"" + f.P("") + "line\\\\nbreak\\\\ttab\\\\x01\\\\xC2\\\\x85.bin\",", 0),
                       0u)
                 << run.out;
         }},
        Interrupted("SigintDuringUnpackAllLeavesNoTemporary", SIGINT),
        Interrupted("SigtermDuringUnpackAllLeavesNoTemporary", SIGTERM),
        Interrupted("SighupDuringUnpackAllLeavesNoTemporary", SIGHUP),
    };
    // The static table lives for the whole test program.
    return cases;
}

// The parameter is an index into Cases().
class CliFiles : public ::testing::TestWithParam<std::size_t> {
protected:
    // Each row starts in a fresh folder holding the image and text.txt.
    void SetUp() override
    {
        folder.dir = testfiles::FreshFolder();
        testfiles::WriteBytes(folder.dir / "game.bin", GameImage());
        testfiles::WriteBytes(folder.dir / "text.txt", Small);
    }
    // Runs even when a row failed or was skipped.
    void TearDown() override
    {
        // Closes any FIFO end, socket or locked image the row kept.
        if (folder.keep >= 0)
            ::close(folder.keep);
        ::umount(folder.P("small").c_str());   // a row that failed part-way
        // Removes everything the row made, including the folder itself.
        fs::remove_all(folder.dir);
    }
    // Passed to each row's prepare, command and check.
    Folder folder;
};

// One test per row: prepare, run once, then check.
TEST_P(CliFiles, DoesNoHarm)
{
    const FileCase& row = Cases()[GetParam()];
    // A non-empty reason skips the row before anything runs.
    const std::string skip = row.prepare(folder);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The command sees the folder as prepare left it, keep included.
    const Outcome run = Execute(row.command(folder));
    // A hung run stops the row before its check, which would judge half-done files.
    ASSERT_FALSE(run.hung) << "did not end within 30 seconds";
    row.check(run, folder);
}

// Two replacements of one image at once, each of another block: the second
// waits for the first and reads what it wrote, so both edits are there --
// or, when the first takes longer than the wait (a slow machine, a
// sanitizer), the second says so and changes nothing.  Never both "written"
// with one edit lost.
TEST_F(CliFiles, TwoReplacementsAtOnceKeepBothEdits)
{
    // A 300-byte file for the second replacement.
    const massiv other(300, 'r');
    testfiles::WriteBytes(folder.dir / "other.txt", other);
    // Five rounds give the two runs several chances to overlap.
    for (int round = 0; round < 5; ++round) {
        // Each round starts from the pristine image.
        testfiles::WriteBytes(folder.dir / "game.bin", GameImage());
        Outcome first, second;
        // Each thread runs Execute on its own, so the two processes overlap.
        std::thread a([&] { first = Execute(ReplaceText(folder)); });
        // The second run replaces block 0 of the same image.
        std::thread b([&] { second = Execute(::Run({"replace", folder.image(), "0", folder.P("other.txt")})); });
        a.join();
        b.join();
        // Each edit is looked up in the image as it is after both runs.
        const massiv after = folder.Read("game.bin");
        const bool firstIn = UnpackBlock(after, 71).bytes == Small;
        const bool secondIn = UnpackBlock(after, 0).bytes == other;
        // A run that says it succeeded must have its edit in the image. A refused run must say the
        // image was locked and leave no trace of its edit.
        for (const auto& [run, in] : {std::pair{&first, firstIn}, std::pair{&second, secondIn}}) {
            if (run->status == 0) {
                EXPECT_TRUE(in) << "round " << round << ": said written, but its edit is not in the image";
            } else {
                EXPECT_TRUE(Has(run->err, "образ заблокирован: его сейчас меняет другая копия программы. Образ не изменён.")) << run->err;
                EXPECT_FALSE(in) << "round " << round;
            }
        }
        // At least one of the two must have succeeded in each round.
        EXPECT_TRUE(first.status == 0 || second.status == 0) << "round " << round;
    }
}

// One test per row, 0 up to the table's size.
INSTANTIATE_TEST_SUITE_P(Cases, CliFiles, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Each test is named after its row.
                             return std::string(Cases()[info.param].name);
                         });

} // namespace
