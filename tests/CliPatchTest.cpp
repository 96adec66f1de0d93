// tavolsk-cli patch and apply end to end: a block replaced with the built
// program, the patch made from IMAGE.orig, applied to a pristine copy, and
// what the program says when it is applied again or to the wrong image.

#include "BlocksFixture.h"
#include "RunProgram.h"
#include "TestFiles.h"

#include "Patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test; every file the program reads or writes lives there, and the
// destructor removes it with everything in it.
struct CliPatchFolder {
    fs::path dir = testfiles::FreshFolder();
    ~CliPatchFolder()
    {
        // The error_code overload of remove_all reports failure instead of throwing, so a folder
        // that cannot be removed never throws out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Runs the program; an argument that names a file ("*.bin", "*.bps",
    // "*.ips") is taken as one in the folder.
    testfiles::ProgramRun Run(std::vector<std::string> args)
    {
        // Any argument longer than four characters that contains one of the extensions anywhere is
        // rewritten to a path in the folder, so "-o new.bin" lands there too; "-" and flags are
        // left alone.
        for (std::string& a : args)
            if (a.size() > 4 && (a.find(".bin") != std::string::npos || a.find(".bps") != std::string::npos ||
                                 a.find(".ips") != std::string::npos))
                a = (dir / a).string();
        return testfiles::RunProgram(TAVOLSK_CLI_PATH, std::move(args), dir);
    }
};

TEST(CliPatch, MadeFromTheOriginalThenAppliedOnceAndAgain)
{
    CliPatchFolder f;
    // The same pristine bytes go to two files: game.bin is edited to make the patch, and
    // player.bin receives it.
    const massiv pristine = blocksfixture::GameImage();
    testfiles::WriteBytes(f.dir / "game.bin", pristine);
    testfiles::WriteBytes(f.dir / "player.bin", pristine);
    massiv edited = blocksfixture::Contents(7);
    // Dropping the last 30 bytes makes block 7's new contents differ from what the image holds, so
    // the replacement really changes the image.
    edited.resize(edited.size() - 30);
    testfiles::WriteBytes(f.dir / "007.bin", edited);

    // No replacement yet: no game.bin.orig to make the patch from.
    const testfiles::ProgramRun none = f.Run({"patch", "game.bin", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("\"reason\":\"no_base\""), std::string::npos) << none.out;
    EXPECT_NE(none.err.find("--base"), std::string::npos) << none.err;

    // The replacement is what gives game.bin an original to diff against, so patch succeeds only
    // after this step.
    ASSERT_EQ(f.Run({"replace", "game.bin", "7", "007.bin"}).status, 0);
    const massiv target = testfiles::ReadBytes(f.dir / "game.bin");

    const testfiles::ProgramRun made = f.Run({"patch", "game.bin"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("game.bps» (BPS) записана"), std::string::npos) << made.out;
    // The report names the source by SHA-1 of the pristine image and the result by CRC32 of the
    // edited one.
    EXPECT_NE(made.out.find("SHA-1 " + patch::Sha1Hex(pristine)), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("CRC32 " + patch::Crc32Hex(patch::Crc32(target))), std::string::npos) << made.out;

    const testfiles::ProgramRun applied = f.Run({"apply", "game.bps", "player.bin"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(testfiles::ReadBytes(f.dir / "player.bin") == target);
    // Applying in place keeps the image as it was before in player.bin.bak.
    EXPECT_TRUE(testfiles::ReadBytes(f.dir / "player.bin.bak") == pristine);

    // A second apply to an already patched image still exits 0 and reports it as unchanged.
    const testfiles::ProgramRun again = f.Run({"apply", "game.bps", "player.bin", "--json"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\"status\":\"unchanged\""), std::string::npos) << again.out;

    // The edited image already is what the patch makes: nothing written, not even -o.
    const testfiles::ProgramRun done = f.Run({"apply", "game.bps", "game.bin", "-o", "new.bin"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("уже такой"), std::string::npos) << done.out;
    EXPECT_FALSE(fs::exists(f.dir / "new.bin"));

    massiv off = pristine;
    // A single flipped bit is enough for the image to be refused as the wrong one, and the file
    // must stay byte for byte as written.
    off[0xB1800] ^= 0x01;
    testfiles::WriteBytes(f.dir / "off.bin", off);
    const testfiles::ProgramRun wrong = f.Run({"apply", "game.bps", "off.bin", "--json"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("\"reason\":\"wrong_image\""), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.err.find("ожидался образ"), std::string::npos) << wrong.err;
    EXPECT_TRUE(testfiles::ReadBytes(f.dir / "off.bin") == off);

    const testfiles::ProgramRun ips = f.Run({"patch", "game.bin", "--ips", "--json"});
    ASSERT_EQ(ips.status, 0) << ips.err;
    EXPECT_NE(ips.out.find("game.ips\",\"format\":\"ips\""), std::string::npos) << ips.out;
    testfiles::WriteBytes(f.dir / "player2.bin", pristine);
    // The IPS patch is applied with -o, so the result goes to out.bin and player2.bin keeps its
    // pristine bytes.
    const testfiles::ProgramRun fromIps = f.Run({"apply", "game.ips", "player2.bin", "-o", "out.bin"});
    ASSERT_EQ(fromIps.status, 0) << fromIps.err;
    // The patch applies but a warning says the format has no checksums to check.
    EXPECT_NE(fromIps.err.find("нет контрольных сумм"), std::string::npos) << fromIps.err;
    EXPECT_TRUE(testfiles::ReadBytes(f.dir / "out.bin") == target);
    EXPECT_TRUE(testfiles::ReadBytes(f.dir / "player2.bin") == pristine);

    // Each of these argument sets must be rejected as a usage error with status 2, before anything
    // is read or written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", "game.bps"}, {"apply", "game.bps", "player.bin", "--no-backup"},
          {"patch", "game.bin", "--use-gap"}, {"apply", "-", "-", "-o", "x.bin"}}) {
        const testfiles::ProgramRun usage = f.Run(args);
        // The last argument is printed to tell the failing case apart.
        EXPECT_EQ(usage.status, 2) << args.back() << usage.err;
    }
}

} // namespace
