// ImagePatch.cpp -- making a patch from the pristine image, reading one, and
// applying one to an image through the one safe way an image is written.
//
// Every check that can refuse runs before anything is written: a patch is
// read whole and its own checksum checked, the image read whole (under its
// lock when it is to be replaced) and held against what the patch names,
// the result built in memory and checked again.  A patch made here is
// applied to its base in memory before it is written, so a patch that
// would not give the image back never leaves the program.

#include "ImagePatch.h"

#include "Conversions.h"
#include "Errors.h"
#include "Messages.h"
#include "Plural.h"

#include <memory>
#include <new>
#include <optional>

namespace ops {

namespace {

// A patch is read whole, up to the largest image a patch may make: a BPS
// patch of new bytes only is as long as its target.
constexpr std::size_t LargestPatch = static_cast<std::size_t>(LargestEditedImage);

// Every path a message names goes through DisplayName and is set in guillemets, so all messages in
// this file quote files the same way.
std::string Quoted(const std::string& path) { return "«" + DisplayName(path) + "»"; }

// Gives the end of a sentence that begins "the patch «name»". Truncated, BadChecksum and TooLarge
// have their own words, and any other value falls to the default, which says the patch's data do
// not agree with each other.
std::string ProblemWords(patch::Problem problem)
{
    switch (problem) {
    case patch::Problem::Truncated: return "обрезана: она кончается раньше, чем её данные";
    case patch::Problem::BadChecksum: return "повреждена: её собственная контрольная сумма CRC32 не сходится";
    case patch::Problem::TooLarge: return "делает образ больше 4 ГиБ, таких образов не бывает";
    default: return "повреждена: её данные не сходятся друг с другом";
    }
}

Failure DamagedPatch(const std::string& path, patch::Problem problem)
{
    // The reason "damaged_patch" serves both a BPS header refused while reading and an Unusable
    // status reported while applying, and the message closes by saying nothing was written.
    return {"damaged_patch", "Заплатка " + Quoted(path) + " " + ProblemWords(problem) + ". Ничего не записано."};
}

Failure WrongImage(const std::string& patchPath, const patch::BpsInfo& bps, const ImageSums& image)
{
    // Sets what the BPS header expected (source size and CRC32) beside this image's size and
    // CRC32. SHA-1 is left out because BPS names only CRC32, so it would give the user nothing to
    // compare.
    return {"wrong_image", "Заплатка " + Quoted(patchPath) + " сделана не для этого образа: " + ExpectedWords(bps) +
                               "; этот — " + SumsWords(image, false) + ". Ничего не записано."};
}

std::string AlreadyTargetWords(const std::string& imagePath, const std::string& patchPath, const ImageSums& image)
{
    // Shared by the BPS case, found from the header before applying, and the IPS case, found only
    // when applying changed no byte.
    return "Образ " + Quoted(imagePath) + " уже такой, какой делает заплатка " + Quoted(patchPath) + " (" +
           SumsWords(image, false) + "): ничего не записано.";
}

std::string IpsNote()
{
    // Said for IPS both when a patch is examined and when it is applied, because an IPS patch has
    // no sums to hold an image or a result against.
    return "В заплатке IPS нет контрольных сумм: нельзя проверить ни то, что образ — тот, для которого она "
           "сделана, ни то, что получилось задуманное.";
}

// The file a path names now, for telling an output from the inputs; "-"
// is standard input, which is a file only when it was redirected from one.
ImageGuard GuardFor(const std::string& path)
{
    // A regular file gets its identity. Anything else, such as a missing name or a dangling link,
    // gets none, so it can never be matched as the same file as the output.
    if (path != "-")
        return {path, KindOf(path) == NameKind::RegularFile ? IdentityOf(path) : std::nullopt};
    try {
        // If standard input reports a size, it is taken as a file and its identity is used. A pipe
        // or terminal gets no identity, and an error while asking is turned into no identity
        // rather than a failure.
        const InputFile in = InputFile::StandardInput();
        return {path, in.Size() ? std::optional<FileIdentity>(in.Identity()) : std::nullopt};
    } catch (const EFileError&) {
        return {path, std::nullopt};
    }
}

// An output that would destroy an input or a kept copy of the image; none.
Failure RefuseOutput(const std::string& output, const std::vector<std::string>& inputs, const std::string& image)
{
    // The kept copies can be compared only when both the output and the image are real names. Both
    // copies are checked whether or not they exist yet, so an output cannot take the name an
    // original will get later.
    if (output != "-" && image != "-") {
        const KeptCopies copies = CopiesOf(image);
        for (const std::string& copy : {copies.backup, copies.original})
            if (SamePlace(output, copy))
                return {"backup_named", Quoted(output) + " — это резервная копия образа " + Quoted(image) +
                                            ": её нельзя заменить. Ничего не записано."};
    }
    // Each input is checked against the output through its file identity, so a different spelling
    // of the same file, or standard input redirected from it, is still refused.
    for (const std::string& input : inputs)
        if (WouldOverwriteImage(GuardFor(input), output))
            return {"same_file", SameFileMessage(DisplayName(output)) + " Ничего не записано."};
    // An empty Failure means "no refusal"; callers test the result as a boolean.
    return {};
}

void WriteOut(const std::string& output, const massiv& bytes)
{
    // Output "-" goes to standard output; any other name is written whole through WriteWholeFile.
    if (output == "-")
        WriteStandardOutput(bytes);
    else
        WriteWholeFile(output, bytes);
}

} // namespace

// Each of the three sums is a full pass over the bytes, so an image of LargestEditedImage bytes is
// read three times here.
ImageSums SumsOf(const massiv& bytes) { return {bytes.size(), patch::Crc32(bytes), patch::Sha1Hex(bytes)}; }

std::string SumsWords(const ImageSums& sums, bool sha1)
{
    std::string text = GroupedBytes(sums.size) + ", CRC32 " + patch::Crc32Hex(sums.crc32);
    // SHA-1 is added only on request. Messages that compare an image with a BPS header pass false,
    // and the lines that report a made patch pass true.
    if (sha1)
        text += ", SHA-1 " + sums.sha1;
    return text;
}

const char* FormatName(patch::Format format)
{
    switch (format) {
    case patch::Format::Bps: return "BPS";
    case patch::Format::Ips: return "IPS";
    // Format::Unknown, and any other value, prints as "?".
    default: return "?";
    }
}

std::string ExpectedWords(const patch::BpsInfo& bps)
{
    // Only the source is named, because this is what a wrong image is compared against.
    return "ожидался образ " + GroupedBytes(bps.sourceSize) + ", CRC32 " + patch::Crc32Hex(bps.sourceCrc);
}

// ---- making ---------------------------------------------------------------------

std::string DefaultBase(const std::string& image) { return CopiesOf(image).original; }

std::string DefaultPatchPath(const std::string& image, patch::Format format)
{
#ifdef _WIN32
    // When there is no separator, find_last_of returns npos and the +1 wraps to 0, so the name
    // starts at the beginning of the string. On Windows either slash ends a directory.
    const std::size_t nameAt = image.find_last_of("/\\") + 1;
#else
    const std::size_t nameAt = image.find_last_of('/') + 1;
#endif
    // The last dot anywhere in the path, which may lie in a directory name. For "dir.v2/game", dot
    // is 3 and nameAt is 7, so the dot is ignored and the result is "dir.v2/game.bps".
    const std::size_t dot = image.rfind('.');
    // A dot that starts the name (".game") begins no extension.
    const std::size_t stem = dot != std::string::npos && dot > nameAt ? dot : image.size();
    // Any format other than Ips gets ".bps". For "game.bin", dot is 4 and nameAt is 0, giving
    // "game.bps".
    return image.substr(0, stem) + (format == patch::Format::Ips ? ".ips" : ".bps");
}

PatchMade MakePatch(const std::string& image, const std::string& base, const std::string& output,
                    patch::Format format)
{
    // Format and output are filled in first, so a refusal still tells the caller what was asked
    // for.
    PatchMade made;
    made.format = format;
    made.output = output;
    try {
        // A missing base is caught first, with words explaining where the original copy comes
        // from. Standard input is skipped here because it has no name to look up.
        if (base != "-" && (KindOf(base) == NameKind::Missing || KindOf(base) == NameKind::DanglingLink)) {
            made.failure = {"no_base", "Исходного образа " + Quoted(base) +
                                           " нет: такая копия появляется при первой замене блока в образе. "
                                           "Заплатку делают от неё или от образа, каким его выпустила игра. "
                                           "Ничего не записано."};
            return made;
        }
        // The two identities are compared only when both are known. Standard input counts only
        // when it is redirected from a file.
        const std::optional<FileIdentity> baseFile = GuardFor(base).read, imageFile = GuardFor(image).read;
        if (baseFile && imageFile && *baseFile == *imageFile) {
            made.failure = {"same_file", Quoted(base) + " — это сам образ " + Quoted(image) +
                                             ": заплатку делают от исходного образа к изменённому. "
                                             "Ничего не записано."};
            return made;
        }
        // Outputs are refused before either image is read, so a doomed run does not load two whole
        // images first.
        if ((made.failure = RefuseOutput(output, {image, base}, image)))
            return made;
        // If either read fails, it has already filled in made.failure, and that failure is what is
        // returned.
        const std::optional<massiv> source = ReadWholeImage(base, made.failure);
        if (!source)
            return made;
        const std::optional<massiv> target = ReadWholeImage(image, made.failure);
        if (!target)
            return made;

        massiv bytes;
        patch::Applied check;
        if (format == patch::Format::Ips) {
            patch::IpsMade ips = patch::MakeIps(*source, *target);
            // ips.at is the first offset IPS cannot address. It is narrowed to 32 bits only to
            // print it as an address.
            if (ips.status == patch::IpsMade::Status::BeyondReach) {
                made.failure = {"ips_out_of_reach",
                                "Заплатка IPS не достаёт дальше 16 МиБ, а образ " + Quoted(image) +
                                    " отличается от исходного по адресу " +
                                    AddressText(static_cast<std::uint32_t>(ips.at)) +
                                    ": нужна заплатка BPS. Ничего не записано."};
                return made;
            }
            // An IPS record at IpsEofOffset would look like the patch's terminator to patchers, so
            // BPS is asked for instead.
            if (ips.status == patch::IpsMade::Status::EofOffset) {
                made.failure = {"ips_eof_offset",
                                "Запись заплатки IPS пришлась бы на адрес " + AddressText(patch::IpsEofOffset) +
                                    ", который программы-патчеры принимают за её конец («EOF»): нужна заплатка "
                                    "BPS. Ничего не записано."};
                return made;
            }
            bytes = std::move(ips.patch);
            // The new patch is applied to the base in memory, capped at LargestEditedImage like
            // any real application, before anything leaves the program.
            check = patch::ApplyIps(bytes, *source, LargestEditedImage);
        } else {
            bytes = patch::MakeBps(*source, *target);
            check = patch::ApplyBps(bytes, *source, LargestEditedImage);
        }
        // Both a clean status and byte-for-byte equality with the target are required. A patch
        // that applies but gives different bytes is refused as well.
        if (check.status != patch::Applied::Status::Done || check.target != *target) {
            made.failure = {"check_failed", "Проверка заплатки не пройдена: применённая к исходному образу, она не "
                                            "дала образа " + Quoted(image) + ". Ничего не записано."};
            return made;
        }
        // Writing happens only after every check, and the sums below describe the bytes that were
        // read, not bytes read back from the output.
        WriteOut(output, bytes);
        made.written = true;
        made.patchSize = bytes.size();
        made.base = SumsOf(*source);
        made.image = SumsOf(*target);
        // Equal images still produce and write a patch; the extra line only tells the user that it
        // changes nothing.
        made.identical = *source == *target;
        // The first line differs for standard output because there is no file name to quote; the
        // patch size is given in both forms.
        made.lines.push_back(output == "-" ? std::string("Заплатка ") + FormatName(format) + " (" +
                                                 GroupedBytes(made.patchSize) + ") выведена в стандартный вывод."
                                           : "Заплатка " + Quoted(output) + " (" + FormatName(format) +
                                                 ") записана: " + GroupedBytes(made.patchSize) + ".");
        made.lines.push_back("Исходный образ " + Quoted(base) + ": " + SumsWords(made.base, true) + ".");
        made.lines.push_back("Новый образ " + Quoted(image) + ": " + SumsWords(made.image, true) + ".");
        if (made.identical)
            made.lines.push_back("Образ не отличается от исходного: заплатка ничего не меняет.");
    } catch (const std::bad_alloc&) {
        // Memory can run out at any read, make or apply step above; the reason is "out_of_memory".
        made.failure = {"out_of_memory", OutOfMemoryMessage()};
        made.written = false;
    } catch (const EFileError& e) {
        // File errors carry their own text, followed by the statement that nothing was written.
        made.failure = {"file", std::string(e.what()) + ". Ничего не записано."};
        made.written = false;
    }
    return made;
}

// ---- reading a patch ------------------------------------------------------------------

PatchRead ReadPatch(const std::string& path)
{
    PatchRead read;
    // The path is kept even on failure, so callers can name the file they tried.
    read.path = path;
    try {
        // "-" reads standard input; any other name opens that file.
        InputFile file = path == "-" ? InputFile::StandardInput() : InputFile(path);
        // At most LargestPatch bytes are read, which is the size of a BPS patch that carries every
        // target byte new.
        read.bytes = file.ReadAll(LargestPatch);
    } catch (const std::bad_alloc&) {
        read.failure = {"out_of_memory", OutOfMemoryMessage()};
        return read;
    } catch (const EFileError& e) {
        read.failure = {"file", std::string(e.what()) + ". Ничего не записано."};
        return read;
    }
    // The format is chosen from the bytes alone, by the leading signature the refusal names
    // ("BPS1" or "PATCH"); the file's extension plays no part.
    read.format = patch::FormatOf(read.bytes);
    if (read.format == patch::Format::Unknown) {
        read.failure = {"not_a_patch", Quoted(path) +
                                           " — не заплатка BPS или IPS: она начиналась бы с «BPS1» или «PATCH». "
                                           "Ничего не записано."};
    } else if (read.format == patch::Format::Bps) {
        // Only BPS has a header and its own CRC32 to check here. An IPS patch that was recognised
        // leaves failure empty, and any damage shows up only when it is applied.
        read.bps = patch::ReadBps(read.bytes);
        if (read.bps.problem != patch::Problem::None)
            read.failure = DamagedPatch(path, read.bps.problem);
    }
    return read;
}

PatchFit FitOf(const PatchRead& patch, const ImageSums& image)
{
    // Anything but BPS, whether IPS or a patch that was never read, is Unknown, because there are
    // no sums to compare.
    if (patch.format != patch::Format::Bps)
        return PatchFit::Unknown;
    // Target is tested before Source, so a patch whose source and target agree in size and CRC32
    // reports Target. Both size and CRC32 must match; a matching CRC32 with a different size is
    // Other.
    if (image.size == patch.bps.targetSize && image.crc32 == patch.bps.targetCrc)
        return PatchFit::Target;
    if (image.size == patch.bps.sourceSize && image.crc32 == patch.bps.sourceCrc)
        return PatchFit::Source;
    return PatchFit::Other;
}

PatchExamined ExaminePatch(const std::string& patchPath, const std::string& imagePath)
{
    PatchExamined examined;
    // The patch is read first, and its failure is passed on unchanged, so a bad patch never causes
    // the image to be read.
    examined.patch = ReadPatch(patchPath);
    if ((examined.failure = examined.patch.failure))
        return examined;
    try {
        // The image is read whole only to take its sums; ReadWholeImage fills in examined.failure
        // when it returns nothing.
        const std::optional<massiv> image = ReadWholeImage(imagePath, examined.failure);
        if (!image)
            return examined;
        examined.image = SumsOf(*image);
    } catch (const std::bad_alloc&) {
        examined.failure = {"out_of_memory", OutOfMemoryMessage()};
        return examined;
    }
    examined.fit = FitOf(examined.patch, examined.image);
    // These are the BPS header values. They are used only in the BPS cases; the Unknown case
    // prints only the IPS note.
    const patch::BpsInfo& bps = examined.patch.bps;
    switch (examined.fit) {
    case PatchFit::Source:
        // Source: the message gives the size and CRC32 of the image that applying would produce,
        // taken from the header.
        examined.message = "Заплатка " + Quoted(patchPath) + " сделана для образа " + Quoted(imagePath) +
                           ": получится образ " + GroupedBytes(bps.targetSize) + ", CRC32 " +
                           patch::Crc32Hex(bps.targetCrc) + ".";
        break;
    case PatchFit::Target:
        examined.message = "Образ " + Quoted(imagePath) + " уже такой, какой делает заплатка " + Quoted(patchPath) +
                           " (" + SumsWords(examined.image, false) + ").";
        break;
    case PatchFit::Other:
        // Other: the same words as the refusal in ApplyPatch, without "nothing written", because
        // nothing was attempted.
        examined.message = "Заплатка " + Quoted(patchPath) + " сделана не для этого образа: " + ExpectedWords(bps) +
                           "; этот — " + SumsWords(examined.image, false) + ".";
        break;
    case PatchFit::Unknown:
        examined.message = IpsNote();
        break;
    }
    return examined;
}

// ---- applying ------------------------------------------------------------------------

PatchApplied ApplyPatch(const std::string& patchPath, const std::string& imagePath, const std::string& output,
                        bool dryRun)
{
    PatchApplied applied;
    applied.dryRun = dryRun;
    applied.output = output;
    try {
        const PatchRead read = ReadPatch(patchPath);
        // The format is recorded before the failure test, so even a damaged patch reports what
        // kind it is.
        applied.format = read.format;
        if ((applied.failure = read.failure))
            return applied;
        // Writing in place means no output and no dry run. A dry run with no output reads the
        // image but is not in place, so no kept copies are named.
        const bool inPlace = output.empty() && !dryRun;
        // Outputs are checked only when something will be written to a named output. In place, the
        // output is the image itself, and that is what ImageEdit handles.
        if (!output.empty() && !dryRun)
            if ((applied.failure = RefuseOutput(output, {imagePath, patchPath}, imagePath)))
                return applied;

        // The image's kept copies are passed only when writing in place; otherwise an empty
        // KeptCopies is given. An empty result means Open has set applied.failure.
        std::unique_ptr<ImageEdit> edit =
            ImageEdit::Open(imagePath, inPlace, inPlace ? CopiesOf(imagePath) : KeptCopies{}, applied.failure);
        if (!edit)
            return applied;
        applied.leftovers = edit->Leftovers();
        applied.backupRestored = edit->BackupRestored();
        // This reference into the edit's buffer stays valid only while the edit lives, which it
        // does until the end of the try block.
        const massiv& image = edit->Bytes();
        applied.before = SumsOf(image);

        patch::Applied result;
        if (read.format == patch::Format::Bps) {
            // The header decides before any bytes are made. Target returns without writing and
            // without a failure; Other is refused; Source and Unknown go on to apply.
            switch (FitOf(read, applied.before)) {
            case PatchFit::Target:
                applied.alreadyTarget = true;
                applied.after = applied.before;
                applied.message = AlreadyTargetWords(imagePath, patchPath, applied.before);
                return applied;
            case PatchFit::Other:
                applied.failure = WrongImage(patchPath, read.bps, applied.before);
                return applied;
            default:
                break;
            }
            // ApplyBps checks the image and the result against the header again, and its status is
            // mapped below.
            result = patch::ApplyBps(read.bytes, image, LargestEditedImage);
        } else {
            // An IPS result is marked unchecked, and the note is added once, before the outcome
            // message.
            applied.unchecked = true;
            applied.notes.push_back(IpsNote());
            result = patch::ApplyIps(read.bytes, image, LargestEditedImage);
        }
        switch (result.status) {
        case patch::Applied::Status::Done:
            break;
        // Unusable means the patch's own records could not be followed; result.problem says which
        // check failed.
        case patch::Applied::Status::Unusable:
            applied.failure = DamagedPatch(patchPath, result.problem);
            return applied;
        // A source of the wrong size or content is reported with the same words as a wrong fit.
        case patch::Applied::Status::WrongSourceSize:
        case patch::Applied::Status::WrongSource:
            applied.failure = WrongImage(patchPath, read.bps, applied.before);
            return applied;
        // The patch gave bytes whose CRC32 is not the target CRC32 it names, so the patch, not the
        // image, is blamed.
        case patch::Applied::Status::WrongTarget:
            applied.failure = {"damaged_patch", "Заплатка " + Quoted(patchPath) +
                                                    " повреждена: образ, который она дала, не тот, что в ней "
                                                    "назван (CRC32 " + patch::Crc32Hex(read.bps.targetCrc) +
                                                    "). Ничего не записано."};
            return applied;
        }
        const massiv& after = result.target;
        if (after == image) {
            // IPS, which cannot say it beforehand: applied again, it changes nothing.
            applied.alreadyTarget = true;
            applied.after = applied.before;
            applied.message = AlreadyTargetWords(imagePath, patchPath, applied.before);
            return applied;
        }
        // The after sums are taken only when the result differs from the image.
        applied.after = SumsOf(after);
        const std::string outcome = " (" + SumsWords(applied.after, false) + ")";
        // A dry run stops after computing the result, so the user learns the result's sums without
        // anything being written.
        if (dryRun) {
            applied.message = "Заплатка " + Quoted(patchPath) + " применится к образу " + Quoted(imagePath) +
                              ": получится образ " + SumsWords(applied.after, false) +
                              ". Пробный запуск: ничего не записано.";
            return applied;
        }
        // To a separate output, the image is never touched: the edit was opened without kept
        // copies and is not committed.
        if (!inPlace) {
            WriteOut(output, after);
            applied.written = true;
            applied.message = "Заплатка " + Quoted(patchPath) + " применена: новый образ" + outcome +
                              " записан в " + Quoted(output) + "; " + Quoted(imagePath) + " не изменён.";
            return applied;
        }
        // Commit writes in place and keeps the copies. If it fails, its own failure is reported
        // and written stays false.
        applied.committed = edit->Commit(after);
        if (!applied.committed.written) {
            applied.failure = applied.committed.failure;
            return applied;
        }
        applied.written = true;
        // The copy names are derived again here only to quote them; whether each one was written
        // comes from committed.
        const KeptCopies copies = CopiesOf(imagePath);
        std::string text = "Заплатка " + Quoted(patchPath) + " применена: образ " + Quoted(imagePath) + outcome +
                           " записан.";
        // The backup is mentioned only if this commit wrote it, and the original only if this
        // commit made it for the first time.
        if (applied.committed.backupWritten)
            text += " Каким он был до этой замены — в " + Quoted(copies.backup) + ".";
        if (applied.committed.originalMade)
            text += " Каким он был до первой замены — в " + Quoted(copies.original) +
                    "; эта копия больше не меняется.";
        // Results of the sweep done when the image was opened are told only after a successful
        // write.
        if (!applied.backupRestored.empty())
            text += " " + BackupPutBackMessage(DisplayName(applied.backupRestored));
        for (const std::string& name : applied.leftovers)
            text += " " + LeftoverRemovedMessage(name);
        applied.message = text;
    } catch (const std::bad_alloc&) {
        // Unlike MakePatch, the out-of-memory words here say that nothing was written.
        applied.failure = {"out_of_memory", OutOfMemoryMessage() + " Ничего не записано."};
    } catch (const EFileError& e) {
        applied.failure = {"file", std::string(e.what()) + ". Ничего не записано."};
    }
    return applied;
}

} // namespace ops
