// Form1Handlers.cpp -- the window's handlers and its two operations.

#include "Form1Handlers.h"

#include "BlockOperations.h"
#include "Conversions.h"
#include "Errors.h"
#include "Files.h"
#include "ImageFile.h"
#include "Messages.h"

#include <cstdio>
#include <new>

namespace form {

namespace {

// The folder part of a path as the user sees it, or "" for a bare name.
std::string FolderOfText(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOfText(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path as typed or pasted into a path field.  Explorer's "Copy as path"
// puts the path in double quotes, which no one means as part of the name:
// one pair around the whole is taken off.
std::string WithoutSurroundingQuotes(std::string path)
{
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

// Refuses, before anything is written, an output that is the input itself:
// writing would destroy what is being read.
void RefuseSameFile(const InputFile& input, const std::string& outputPath)
{
    if (IsSameFile(input, IdentityOf(outputPath)))
        throw EFCreateError(SameFileMessage(DisplayName(outputPath)));
}

} // namespace

template <class Action>
void Form1Handlers::Reported(Action&& action)
{
    try {
        action();
    } catch (const std::bad_alloc&) {
        controls.ReportError(OutOfMemoryMessage());
    } catch (const std::exception& error) {
        controls.ReportError(error.what());
    } catch (...) {
        controls.ReportError("Неизвестная ошибка");
    }
}

void Form1Handlers::OpenBClick()
{
    Reported([this] {
        const std::string current = controls.Text(Control::OpenP);
        const std::optional<std::string> chosen = controls.RunOpenDlg({FolderOfText(current), {}});
        if (!chosen)
            return;
        openDlgFileName = *chosen;
        controls.SetText(Control::OpenP, openDlgFileName);
    });
}

// The save dialog starts in the input's folder and suggests a name: the
// block's file "NNN.bin" when unpacking, the input's name with ".lzs" when
// packing.
DialogStart Form1Handlers::SaveDlgStart() const
{
    const std::string input = controls.Text(Control::OpenP);
    DialogStart start{FolderOfText(input), {}};
    if (!controls.Checked(Control::Pack)) {
        try {
            const std::int32_t number = StrToInt(controls.Text(Control::Edit1));
            if (number >= 0 && number <= MaxBlockNumber)
                start.name = BlockFileName(number);
        } catch (const EConvertError&) {
            // No number, no suggestion.
        }
    } else if (!NameOfText(input).empty()) {
        start.name = NameOfText(input) + ".lzs";
    }
    return start;
}

void Form1Handlers::SaveBClick()
{
    Reported([this] {
        const std::optional<std::string> chosen = controls.RunSaveDlg(SaveDlgStart());
        if (chosen)
            controls.SetText(Control::SaveP, *chosen);
    });
}

void Form1Handlers::PackClick()
{
    Reported([this] {
        controls.SetChecked(Control::Unpack, false);
        controls.SetChecked(Control::Pack, true);
        controls.SetText(Control::Button1, controls.Text(Control::Pack));
    });
}

void Form1Handlers::UnpackClick()
{
    Reported([this] {
        controls.SetChecked(Control::Pack, false);
        controls.SetChecked(Control::Unpack, true);
        controls.SetText(Control::Button1, controls.Text(Control::Unpack));
    });
}

// The number in Edit1 by the platform's conversion; the conversion error
// names the field, since the report it reaches stands apart from the
// window and shows only its text.
std::int32_t Form1Handlers::BlockNumber() const
{
    const std::string text = controls.Text(Control::Edit1);
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        throw EConvertError(BlockNumberFieldMessage(text));
    }
}

// Runs on every change of the text, keystrokes included; the conversion
// error of a text that is not a number goes to the error report.  Numbers
// below 0 pass here and are refused by the unpack operation.
void Form1Handlers::Edit1Change()
{
    Reported([this] {
        if (BlockNumber() > MaxBlockNumber) {
            controls.ShowInformation(BlockNumberLimitMessage());
            controls.SetText(Control::Edit1, "0");
        }
    });
}

// In pack mode the input counts as chosen only as OpenDlg returned it: a
// path edited by hand must be picked again.  Unpacking takes the path as
// it reads.
void Form1Handlers::Button1Click()
{
    Reported([this] {
        if (!controls.Checked(Control::Pack)) {
            RunDUnpack();
            return;
        }
        const std::string input = controls.Text(Control::OpenP);
        if (input.empty() || input != openDlgFileName) {
            controls.ShowMessage(FileNotChosenMessage());
            return;
        }
        RunDPack();
    });
}

void Form1Handlers::DUnpack()
{
    Reported([this] { RunDUnpack(); });
}

void Form1Handlers::DPack()
{
    Reported([this] { RunDPack(); });
}

// The image is read only as far as the table entry and the block need.
void Form1Handlers::RunDUnpack()
{
    const std::string imagePath = WithoutSurroundingQuotes(controls.PathIn(Control::OpenP));
    ImageFile image{InputFile(imagePath)};
    if (image.Size() < PointerTableEnd)
        throw EReadError(NoPointerTableMessage(DisplayName(imagePath)));
    const std::string savePath = WithoutSurroundingQuotes(controls.PathIn(Control::SaveP));
    RefuseSameFile(image.File(), savePath);
    const std::int32_t number = BlockNumber();
    const UnpackedBlock block = UnpackBlock(image, number);

    switch (block.status) {
    case UnpackedBlock::Status::Done:
        controls.SetText(Control::Edit2, AddressText(block.start));
        controls.SetText(Control::Edit3, AddressText(block.last));
        WriteWholeFile(savePath, block.bytes);
        return;
    case UnpackedBlock::Status::Damaged:
        // Where the block starts is still worth knowing; where it ends is
        // not known, and the old end address must not stand beside it.
        controls.SetText(Control::Edit2, AddressText(block.start));
        controls.SetText(Control::Edit3, "");
        break;
    default:
        break;
    }
    controls.ShowInformation(UnpackMessage(block, number));
}

// A file too large (or too small) to pack is refused from its size, before
// a byte of it is read.  A size of 0 is not believed: files of the system
// (/proc) say 0 and hold more; they are read, bounded, and judged by what
// they hold.
void Form1Handlers::RunDPack()
{
    InputFile input(WithoutSurroundingQuotes(controls.PathIn(Control::OpenP)));
    const std::string savePath = WithoutSurroundingQuotes(controls.PathIn(Control::SaveP));
    RefuseSameFile(input, savePath);
    if (const std::optional<std::uint64_t> size = input.Size(); size && *size > 0) {
        const PackedFile::Status status = PackableSize(*size);
        if (status != PackedFile::Status::Done) {
            controls.ShowInformation(PackRefusalMessage(status, *size));
            return;
        }
    }
    massiv bytes = input.ReadAll(lzss::MaxRawSize);
    const std::size_t inputSize = bytes.size();
    const PackedFile packed = PackBytes(std::move(bytes));
    if (packed.status != PackedFile::Status::Done) {
        controls.ShowInformation(PackRefusalMessage(packed.status, inputSize));
        return;
    }
    WriteWholeFile(savePath, packed.block);
    controls.ShowInformation(RatioMessage(packed.ratio));
}

} // namespace form
