// What each action of the main window does, once for both windows: the
// handlers through a fake window, on real files in a folder of each case's
// own.  One table of cases, each a user's few steps and what the window
// shows and the files hold afterwards.  The window suites (WindowTest,
// Win32WindowTest) check what only a real window can get wrong: places,
// keys, focus, the real dialogs and boxes, and a few of these steps
// through each control to show it reaches its handler.

#include "BlockOperations.h"
#include "FakeFormWindow.h"
#include "ImageFixture.h"
#include "Shapes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fakeform::Box;
using fakeform::FakeFormWindow;
using form::Control;

const massiv Old{'o', 'l', 'd'};
const std::string LimitMessage = "Номер поинтера не должен превышать 428";
const std::string NotChosenMessage = "Файл не выбран";

// A user's session: a fresh folder, the window and its handlers.
struct Session {
    fs::path dir = testfiles::FreshFolder();
    FakeFormWindow window;

    // Removal uses the error_code overload, so a folder that cannot be removed does not make this
    // destructor throw. A throwing destructor would end the whole test program.
    ~Session()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Names go through u8path and the result comes back as u8string, so Cyrillic names such as
    // "Образ диска.bin" name the same file on every platform. The text is also UTF-8, the same
    // form as the paths the cases type into the window.
    std::string Path(const std::string& name) const { return (dir / fs::u8path(name)).u8string(); }
    void Write(const std::string& name, const massiv& data) const
    {
        testfiles::WriteBytes(dir / fs::u8path(name), data);
    }
    massiv Read(const std::string& name) const { return testfiles::ReadBytes(dir / fs::u8path(name)); }
    bool Exists(const std::string& name) const { return fs::exists(dir / fs::u8path(name)); }
    std::string Text(Control control) const { return window.Text(control); }

    // Unpack mode, the standard image in OpenP, "out.bin" in SaveP, the
    // block number typed into Edit1 (whatever that showed is no part of
    // the answer), Button1 pressed: the boxes it brought up.
    std::vector<Box> UnpackBlockNumber(const std::string& number)
    {
        // The standard image is written again on every call, so a case may call this after
        // changing files and still start from the same input.
        Write("image.bin", fixture::StandardImage());
        window.Click(Control::Unpack);
        window.Type(Control::OpenP, Path("image.bin"));
        window.Type(Control::SaveP, Path("out.bin"));
        window.Type(Control::Edit1, number);
        return window.Click(Control::Button1);
    }

    // Pack mode with `name` picked through OpenDlg and output "out.pak".
    void PickForPacking(const std::string& name)
    {
        // openAnswer is the path the fake open dialog returns when OpenB is clicked. Setting it
        // first stands for the user picking the file, which pack mode requires, as
        // PackModeWantsTheFileAsItWasPicked shows.
        window.openAnswer = Path(name);
        window.Click(Control::OpenB);
        // An ASSERT in a void helper returns only from the helper. The failure is recorded, but
        // the calling case goes on with its next step.
        ASSERT_EQ(Text(Control::OpenP), Path(name));
        window.Type(Control::SaveP, Path("out.pak"));
    }
};

// These build the single-box list a handler is expected to raise, one helper per kind, so a check
// compares both the kind and the text.
std::vector<Box> Information(const std::string& text) { return {{Box::Information, text}}; }
std::vector<Box> Error(const std::string& text) { return {{Box::Error, text}}; }
std::vector<Box> Message(const std::string& text) { return {{Box::Message, text}}; }

// The one box's text, or a description that matches no text.
std::string OnlyText(const std::vector<Box>& boxes)
{
    // With zero or several boxes this returns, for example, "(0 boxes)". That text equals no
    // expected message, so the comparison fails and the count appears in the report.
    return boxes.size() == 1 ? boxes[0].text : "(" + std::to_string(boxes.size()) + " boxes)";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of the parameter table. Its name becomes the test's name, so it must be unique within
// Cases and made only of characters gtest accepts.
struct Case {
    std::string name;
    // Receives the case's own Session, so the steps can create files and drive the window freely;
    // the folder is removed afterwards.
    std::function<void(Session&)> run;   // the steps and their checks
};

// Lets gtest print a parameter by its name instead of its raw bytes. gtest finds it by
// argument-dependent lookup in this namespace.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Keys typed at the end of the block number: the limit is checked on
// every change, and a number above it is replaced with "0".
Case TypedNumber(const char* name, const char* before, const char* keys, bool limitMessage, const char* after)
{
    // The lambda copies the char pointers. They point at string literals in Cases, so they stay
    // valid for the whole run.
    return {std::string("BlockNumber") + name, [=](Session& s) {
                s.window.Type(Control::Edit1, before);
                // Only the boxes from the appended keys are compared. For example, "42" plus "9"
                // reads 429, above 428, so the box appears and the field becomes "0". "$1A" plus
                // "C" is $1AC, which is 428 and stays. "-5" raises nothing here; RefusedNegative
                // refuses it only at unpack.
                const std::vector<Box> boxes = s.window.TypeAtEnd(Control::Edit1, keys);
                EXPECT_EQ(boxes, limitMessage ? Information(LimitMessage) : std::vector<Box>{});
                EXPECT_EQ(s.Text(Control::Edit1), after);
            }};
}

// A block that is not unpacked: an information box, and the output and the
// addresses of the block before left as they were.
Case RefusedBlock(const char* name, const char* number, const std::string& message)
{
    return {std::string("Refused") + name, [=](Session& s) {
                // Block 71 is unpacked first, so Edit2 and Edit3 hold its addresses and out.bin
                // exists. Then Old replaces out.bin, so any write by the refused click would show.
                s.UnpackBlockNumber("71");
                s.Write("out.bin", Old);
                s.window.Type(Control::Edit1, number);
                EXPECT_EQ(s.window.Click(Control::Button1), Information(message));
                EXPECT_EQ(s.Read("out.bin"), Old);
                // $0C8000 to $0C800B is where block 71 lies in the standard image, as
                // UnpacksBlock71AndShowsWhereItLies checks. Seeing them unchanged proves the
                // refused block did not touch the fields.
                EXPECT_EQ(s.Text(Control::Edit2), "$0C8000");
                EXPECT_EQ(s.Text(Control::Edit3), "$0C800B");
            }};
}

Case PackedFile(const char* name, const massiv& input, const char* message)
{
    return {std::string("Packs") + name, [=](Session& s) {
                s.Write("in.dat", input);
                s.PickForPacking("in.dat");
                EXPECT_EQ(s.window.Click(Control::Button1), Information(message));
                // The output must equal what the fixture packs from the same input, byte for byte.
                // The box gives the ratio, and the Random row's 113% shows a packed file may be
                // larger than its input.
                EXPECT_EQ(s.Read("out.pak"), fixture::PackedBlock(input));
            }};
}

// A file a block cannot hold: refused from its size, the old output kept.
Case RefusedPacking(const char* name, const massiv& input, const char* message)
{
    return {std::string("RefusesToPack") + name, [=](Session& s) {
                s.Write("in.dat", input);
                // Old is written before picking, so an output written despite the refusal would no
                // longer equal Old. The rows cover 0, 22 and 31 bytes below the 32-byte minimum
                // and 65536 above 65535. For 22 the message uses a different noun form.
                s.Write("out.pak", Old);
                s.PickForPacking("in.dat");
                EXPECT_EQ(s.window.Click(Control::Button1), Information(message));
                EXPECT_EQ(s.Read("out.pak"), Old);
            }};
}

// Where the save dialog starts and the name it offers, by mode, input
// (under the case's folder; "" for none) and block number.
Case SaveStart(const char* name, bool unpacking, const char* input, const char* number, const char* folder,
               const char* offered)
{
    return {std::string("SaveDialog") + name, [=](Session& s) {
                s.window.Click(unpacking ? Control::Unpack : Control::Pack);
                // An empty input stays empty instead of being joined to the folder, so the dialog
                // gets no input path at all.
                s.window.Type(Control::OpenP, *input ? s.Path(input) : "");
                s.window.Type(Control::Edit1, number);
                s.window.Click(Control::SaveB);
                // saveStarts records each opening of the fake save dialog with its start folder
                // and offered name. With no answer set the dialog cancels, which is why SaveP must
                // stay empty below. The offered names follow the number: "71" gives "071.bin", "7"
                // gives "007.bin", "x" gives none. Packing offers the input's name plus ".lzs".
                ASSERT_EQ(s.window.saveStarts.size(), 1u);
                EXPECT_EQ(s.window.saveStarts[0].folder, *folder ? s.Path(folder) : "");
                EXPECT_EQ(s.window.saveStarts[0].name, offered);
                EXPECT_EQ(s.Text(Control::SaveP), "") << "a cancelled dialog sets no path";
            }};
}

const Case Cases[] = {
    {"PackAndUnpackSwitchTheModeAndTheActionButtonsCaption",
     [](Session& s) {
         s.window.Click(Control::Unpack);
         // The action button's caption follows the mode: "Распаковать" after Unpack and
         // "Упаковать" after Pack. The two radio controls are checked one at a time.
         EXPECT_EQ(s.Text(Control::Button1), "Распаковать");
         EXPECT_FALSE(s.window.Checked(Control::Pack));
         EXPECT_TRUE(s.window.Checked(Control::Unpack));
         s.window.Click(Control::Pack);
         EXPECT_EQ(s.Text(Control::Button1), "Упаковать");
         EXPECT_FALSE(s.window.Checked(Control::Unpack));
         EXPECT_TRUE(s.window.Checked(Control::Pack));
     }},

    TypedNumber("FourTwentyNine", "42", "9", true, "0"),
    TypedNumber("FourTwentyEight", "42", "8", false, "428"),
    TypedNumber("DigitAfterThePreset", "71", "0", true, "0"),
    TypedNumber("Negative", "-", "5", false, "-5"),
    TypedNumber("HexadecimalLimit", "$1A", "C", false, "$1AC"),
    TypedNumber("HexadecimalAbove", "$1A", "D", true, "0"),

    {"DeletingTheLastDigitReportsAConversionErrorAndKeepsTheEmptyField",
     [](Session& s) {
         s.window.Type(Control::Edit1, "7");
         // Deleting the only digit of "7" leaves the field empty. The handler reports an error box
         // but leaves the field empty rather than putting the digit back.
         EXPECT_EQ(s.window.DeleteLast(Control::Edit1), Error("Номер сжатого блока не указан: допустимо целое число от 0 до 428."));
         EXPECT_EQ(s.Text(Control::Edit1), "");
     }},

    {"UnpacksBlock71AndShowsWhereItLies",
     [](Session& s) {
         // The old file is longer than the result, so an exact comparison afterwards shows the
         // output is replaced as a whole. An output written only over its start would leave
         // trailing 'x' bytes.
         s.Write("out.bin", massiv(5000, 'x'));   // an older, longer file
         EXPECT_EQ(s.UnpackBlockNumber("71"), std::vector<Box>{});
         EXPECT_EQ(s.Text(Control::Edit2), "$0C8000");
         EXPECT_EQ(s.Text(Control::Edit3), "$0C800B");
         EXPECT_EQ(s.Read("out.bin"), fixture::AbcdText());

         // Again, over the file it made: the same content.
         s.Write("out.bin", massiv(5000, 1));
         // The second click reuses the fields as they were left: same image, number and output
         // path.
         EXPECT_EQ(s.window.Click(Control::Button1), std::vector<Box>{});
         EXPECT_EQ(s.Read("out.bin"), fixture::AbcdText());
     }},

    {"AddressesBeyond24BitsGetSevenDigits",
     [](Session& s) {
         // Entry 0 points at 0x1000000, exactly 2^24, so the start needs seven hex digits,
         // "$1000000". The end is "$100000B", the same 0xB span as block 71's $0C8000 to $0C800B.
         fixture::Image image(0x1000000);
         image.SetEntry(0, 0x1000000);
         image.Put(0x1000000, fixture::PackedBlock(fixture::AbcdText()));
         s.Write("big.bin", image.bytes);
         s.window.Click(Control::Unpack);
         s.window.Type(Control::OpenP, s.Path("big.bin"));
         s.window.Type(Control::SaveP, s.Path("out.bin"));
         s.window.Type(Control::Edit1, "0");
         EXPECT_EQ(s.window.Click(Control::Button1), std::vector<Box>{});
         EXPECT_EQ(s.Text(Control::Edit2), "$1000000");
         EXPECT_EQ(s.Text(Control::Edit3), "$100000B");
     }},

    RefusedBlock("OtherMethod", "1",
                 "Архив запакован другим методом сжатия,\r\nвыберите следующий/предыдущий архив"),
    RefusedBlock("Negative", "-1", "Номер блока должен быть от 0 до 428."),
    RefusedBlock("BeyondTheFile", "2", "Блок 2 указывает на адрес $7FFFFF00 за концом образа."),

    {"ADamagedBlockIsNamedAndItsOldEndAddressDoesNotStay",
     [](Session& s) {
         s.UnpackBlockNumber("71");
         s.Write("out.bin", Old);
         // Block 5 of the standard image is the damaged one. The case runs after block 71, so
         // stale values from block 71 would be visible in the fields.
         s.window.Type(Control::Edit1, "5");
         EXPECT_EQ(s.window.Click(Control::Button1),
                   Information("Блок 5 по адресу $0E4000 повреждён: данные обрываются раньше, "
                               "чем указано в заголовке блока."));
         EXPECT_EQ(s.Text(Control::Edit2), "$0E4000");
         // Edit3 is cleared, so the end of block 71 cannot be read as the end of block 5. Edit2
         // shows where the damaged block starts.
         EXPECT_EQ(s.Text(Control::Edit3), "");
         EXPECT_EQ(s.Read("out.bin"), Old);
     }},

    {"UnpackErrorsComeInTheirOrderAndChangeNothing",
     [](Session& s) {
         s.Write("out.bin", Old);
         s.window.Click(Control::Unpack);
         s.window.Type(Control::SaveP, s.Path("out.bin"));

         // No image: the open error comes first, whatever the number says.
         s.window.Type(Control::OpenP, s.Path("missing.bin"));
         // "x" is not a number, yet the expected box is the open error. The image is checked
         // before the number is parsed.
         s.window.Type(Control::Edit1, "x");
         std::vector<Box> boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "«" + s.Path("missing.bin") + "»: файл не найден"))
             << boxes[0].text;

         // An image shorter than its table.
         s.Write("short.bin", massiv(PointerTableEnd - 1, 3));
         // This image is one byte shorter than PointerTableEnd, so its table cannot be read whole
         // and the error names the pointer table.
         s.window.Type(Control::OpenP, s.Path("short.bin"));
         boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "таблицы указателей")) << boxes[0].text;

         // A good image, a number that is not one.
         s.Write("image.bin", fixture::StandardImage());
         s.window.Type(Control::OpenP, s.Path("image.bin"));
         EXPECT_EQ(s.window.Click(Control::Button1), Error("Номер сжатого блока: «x» — не целое число; допустимо целое число от 0 до 428."));

         // None of the three clicks got as far as locating a block, so Edit2 stays empty. out.bin
         // keeps Old throughout.
         EXPECT_EQ(s.Text(Control::Edit2), "");
         EXPECT_EQ(s.Read("out.bin"), Old);
     }},

    {"AnOutputThatCannotBeMadeStillShowsTheAddresses",
     [](Session& s) {
         fs::create_directory(s.dir / "folder");
         s.Write("image.bin", fixture::StandardImage());
         s.window.Click(Control::Unpack);
         s.window.Type(Control::OpenP, s.Path("image.bin"));
         // The output path names an existing folder. The error says it is a folder, the folder
         // survives, and the addresses still show because they are found before the output is
         // opened.
         s.window.Type(Control::SaveP, s.Path("folder"));
         const std::vector<Box> boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "это папка")) << boxes[0].text;
         EXPECT_EQ(s.Text(Control::Edit2), "$0C8000");
         EXPECT_EQ(s.Text(Control::Edit3), "$0C800B");
         EXPECT_TRUE(fs::is_directory(s.dir / "folder"));
     }},

#ifdef _WIN32
    {"AnOutputHeldOrMarkedReadOnlyIsRefusedAndLeftAlone",
     [](Session& s) {
         s.Write("held.bin", Old);
         s.Write("protected.bin", Old);
         // The read-only attribute makes writing to protected.bin fail. It is reset further down
         // so the Session destructor can remove the folder.
         ASSERT_TRUE(::SetFileAttributesW((s.dir / "protected.bin").c_str(), FILE_ATTRIBUTE_READONLY));
         // Share mode 0 opens held.bin exclusively. While this handle is open, the unpack's
         // attempt to write it fails as a file in use by another program.
         const HANDLE held = ::CreateFileW((s.dir / "held.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE);
         s.UnpackBlockNumber("71");

         s.window.Type(Control::SaveP, s.Path("held.bin"));
         std::vector<Box> boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "«" + s.Path("held.bin") + "»: файл занят другой программой"))
             << boxes[0].text;

         s.window.Type(Control::SaveP, s.Path("protected.bin"));
         boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_TRUE(Contains(boxes[0].text, "«" + s.Path("protected.bin") + "»: файл защищён от записи"))
             << boxes[0].text;
         ::CloseHandle(held);

         EXPECT_EQ(s.Read("held.bin"), Old);
         EXPECT_EQ(s.Read("protected.bin"), Old);
         ::SetFileAttributesW((s.dir / "protected.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
         // The addresses already stand in Edit2 although both writes failed, because they are set
         // before the output is written.
         EXPECT_EQ(s.Text(Control::Edit2), "$0C8000") << "the addresses are shown before the output is written";
     }},
#endif

    // Writing the output would destroy what is being read.
    {"TheInputIsNeverItsOwnOutput",
     [](Session& s) {
         // Kept for comparison: UnpackBlockNumber writes this same standard image, so after the
         // refusal image.bin must still equal it.
         const massiv image = fixture::StandardImage();
         s.UnpackBlockNumber("71");
         // The output is set to the input's own path. Writing it would destroy the data being
         // read, so the click must refuse before opening the output.
         s.window.Type(Control::SaveP, s.Path("image.bin"));
         std::vector<Box> boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "это тот же файл, что и исходный")) << boxes[0].text;
         EXPECT_EQ(s.Read("image.bin"), image);

         s.Write("data.txt", fixture::AbcdText());
         s.window.Click(Control::Pack);
         s.PickForPacking("data.txt");
         s.window.Type(Control::SaveP, s.Path("data.txt"));
         boxes = s.window.Click(Control::Button1);
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].kind, Box::Error);
         EXPECT_TRUE(Contains(boxes[0].text, "это тот же файл, что и исходный")) << boxes[0].text;
         EXPECT_EQ(s.Read("data.txt"), fixture::AbcdText());
     }},

    {"PackModeWantsTheFileAsItWasPicked",
     [](Session& s) {
         // Nothing has been picked in this fresh session, and pack mode is the starting mode, so
         // Button1 reports NotChosenMessage as a plain message.
         EXPECT_EQ(s.window.Click(Control::Button1), Message(NotChosenMessage));

         s.Write("data.txt", fixture::AbcdText());
         s.PickForPacking("data.txt");
         EXPECT_EQ(s.window.openStarts.size(), 1u);
         // Appending "x" makes OpenP differ from the path the dialog returned. Pack mode then
         // treats the file as not chosen and writes no out.pak.
         s.window.TypeAtEnd(Control::OpenP, "x");
         EXPECT_EQ(s.window.Click(Control::Button1), Message(NotChosenMessage));
         EXPECT_FALSE(s.Exists("out.pak"));

         // The same edited path is taken as it reads when unpacking.
         s.Write("data.txtx", fixture::StandardImage());
         // In unpack mode the edited text "data.txtx" is read as it stands. SaveP still holds
         // out.pak from PickForPacking, so block 71 ends up there.
         s.window.Click(Control::Unpack);
         s.window.Type(Control::Edit1, "71");
         EXPECT_EQ(s.window.Click(Control::Button1), std::vector<Box>{});
         EXPECT_EQ(s.Read("out.pak"), fixture::AbcdText());
     }},

    PackedFile("Abcd", fixture::AbcdText(), "Коэффициент сжатия 38%"),
    PackedFile("TwoHundredEqual", massiv(200, 'z'), "Коэффициент сжатия 14%"),
    PackedFile("Random", shapes::Random(3000, 5), "Коэффициент сжатия 113%"),

    RefusedPacking("31Bytes", massiv(31, 'a'), "Файл слишком мал для упаковки: в нём 31 байт, а нужно не меньше 32."),
    RefusedPacking("0Bytes", massiv(), "Файл слишком мал для упаковки: в нём 0 байт, а нужно не меньше 32."),
    RefusedPacking("22Bytes", massiv(22, 'a'), "Файл слишком мал для упаковки: в нём 22 байта, а нужно не меньше 32."),
    RefusedPacking("65536Bytes", massiv(65536, 'a'),
                   "Файл слишком велик для упаковки: в нём 65536 байт, а в блок помещается не больше 65535."),

    {"CancelledDialogsLeaveThePathsAlone",
     [](Session& s) {
         // No openAnswer is set, so both dialogs cancel. The paths typed here must survive them
         // unchanged.
         s.window.Type(Control::OpenP, "typed in");
         s.window.Type(Control::SaveP, "typed out");
         s.window.Click(Control::OpenB);
         s.window.Click(Control::SaveB);
         EXPECT_EQ(s.Text(Control::OpenP), "typed in");
         EXPECT_EQ(s.Text(Control::SaveP), "typed out");
         // Cancelling does not make a typed path count as picked.
         EXPECT_EQ(OnlyText(s.window.Click(Control::Button1)), NotChosenMessage);
     }},

    SaveStart("UnpackingOffersTheBlocksFile", true, "in/image.bin", "71", "in", "071.bin"),
    SaveStart("ThreeDigitsForEveryNumber", true, "in/image.bin", "7", "in", "007.bin"),
    SaveStart("NoNumberNoName", true, "in/image.bin", "x", "in", ""),
    SaveStart("PackingOffersTheInputWithLzs", false, "in/data.txt", "71", "in", "data.txt.lzs"),
    SaveStart("NoInputTheDialogsOwnChoice", false, "", "71", "", ""),

    // Both dialogs start in the folder of the input as it reads now, typed
    // or picked.
    {"TheDialogsFollowTheInput",
     [](Session& s) {
         // A full path starts both dialogs in its folder. A bare name gives no folder, "", and a
         // file at the root gives "/".
         const struct {
             std::string input, folder;
         } inputs[] = {{s.Path("in/image.bin"), s.Path("in")}, {"image.bin", ""}, {"/image.bin", "/"}};
         for (const auto& in : inputs) {
             s.window.Type(Control::OpenP, in.input);
             // Cleared each round so the size checks below count only this round's two dialogs.
             s.window.openStarts.clear();
             s.window.saveStarts.clear();
             s.window.Click(Control::OpenB);
             s.window.Click(Control::SaveB);
             ASSERT_EQ(s.window.openStarts.size(), 1u);
             ASSERT_EQ(s.window.saveStarts.size(), 1u);
             EXPECT_EQ(s.window.openStarts[0].folder, in.folder) << in.input;
             EXPECT_EQ(s.window.openStarts[0].name, "") << in.input;
             EXPECT_EQ(s.window.saveStarts[0].folder, in.folder) << in.input;
         }
     }},

    // Explorer's "Copy as path" pastes "C:\...\x.bin" with its quotes.
    {"APathPastedInQuotesIsTheFileItNames",
     [](Session& s) {
         s.Write("Образ диска.bin", fixture::StandardImage());
         s.window.Click(Control::Unpack);
         // The quotes around each path are stripped, so the names with spaces and Cyrillic letters
         // are used as the files they name. Both the input and the output are quoted.
         s.window.Type(Control::OpenP, "\"" + s.Path("Образ диска.bin") + "\"");
         s.window.Type(Control::SaveP, "\"" + s.Path("Блок 71.bin") + "\"");
         EXPECT_EQ(s.window.Click(Control::Button1), std::vector<Box>{});
         EXPECT_EQ(s.Read("Блок 71.bin"), fixture::AbcdText());
     }},

#ifndef _WIN32
    // /proc/self/status says its size is 0 and holds a page of text.
    {"AFileWhoseSizeReadsZeroIsPackedFromWhatItHolds",
     [](Session& s) {
         // stat reports a size of 0 for this file. Packing must read its content, since by the
         // 0-byte row a size of 0 would be refused as too small.
         s.window.openAnswer = "/proc/self/status";
         s.window.Click(Control::OpenB);
         s.window.Type(Control::SaveP, s.Path("status.lzs"));
         const std::string text = OnlyText(s.window.Click(Control::Button1));
         // rfind with position 0 matches only at the start, so this checks that the box text
         // begins with the ratio message.
         EXPECT_EQ(text.rfind("Коэффициент сжатия", 0), 0u) << text;
         EXPECT_GT(s.Read("status.lzs").size(), 3u);
     }},
#endif
};

class FormHandlers : public ::testing::TestWithParam<Case> {};

TEST_P(FormHandlers, Do)
{
    // A Session per test gives each case a fresh folder. Its destructor removes the folder even
    // when an ASSERT has returned from run early.
    Session session;
    GetParam().run(session);
}

// Each test is named by its Case name, such as "RefusedNegative", through the lambda; gtest
// requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, FormHandlers, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
