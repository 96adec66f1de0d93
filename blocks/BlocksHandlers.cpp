// BlocksHandlers.cpp -- the block window's actions.

#include "BlocksHandlers.h"

#include "Errors.h"
#include "Messages.h"
#include "Plural.h"
#include "TableView.h"
#include "Text.h"

#include <algorithm>
#include <new>

namespace blocks {

namespace {

// The settings' keys.
const char* const ImageFolderKey = "folders/images";
const char* const UnpackFolderKey = "folders/unpack";
const char* const PutBackFolderKey = "folders/putback";
const char* const TableFolderKey = "folders/tables";

// Each image's character table: pairs "tables/N/image" and "tables/N/table"
// (absolute paths), newest first.  The paths are values, not keys: a value
// keeps a path that is not UTF-8 byte for byte, a key would not.
constexpr int RememberedTables = 20;
std::string TableKey(int i, const char* what) { return "tables/" + std::to_string(i) + "/" + what; }

constexpr NounForms Codes{"код", "кода", "кодов"};

std::string RecentKey(int i) { return "recent/" + std::to_string(i); }

std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Problems(const ImageTable& table)
{
    int problems = 0;
    for (std::int32_t n = 0; n < PointerCount; ++n)
        problems += table.Entry(n).status != UnpackedBlock::Status::Done;
    return problems;
}

// Unpacking into a folder that holds other files than the blocks' own:
// a drive's root picked by a slip of the mouse would get 429 files.
std::string ForeignFilesQuestion(const std::string& displayFolder, const std::vector<std::string>& names,
                                 std::size_t count)
{
    std::string listed;
    for (const std::string& name : names)
        listed += (listed.empty() ? "" : ", ") + DisplayName(name);
    if (count > names.size())
        listed += " и ещё " + std::to_string(count - names.size());
    return "В папке «" + displayFolder + "» уже есть другие файлы (" + listed +
           "). Распаковать блоки именно сюда?";
}

// The status when the image turned out to have changed under the window.
const char* const ImageChangedStatus = "Образ изменён другой программой: таблица перечитана.";

} // namespace

// The work's side of the progress: steps go to the window as posted calls,
// no more often than the bar can move (every whole percent).
class BlocksHandlers::JobProgress : public ops::Progress {
public:
    explicit JobProgress(BlocksHandlers& owner) : owner(owner) {}
    bool Cancelled() const override { return owner.cancel.load(); }
    void Step(int done, int total) override
    {
        if (owner.stepHook)
            owner.stepHook(done, total);
        const int percent = total > 0 ? done * 100 / total : 100;
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        BlocksControls& controls = owner.controls;
        controls.Post([&controls, done, total] { controls.ShowProgress(done, total); });
    }

private:
    BlocksHandlers& owner;
    int lastPercent = -1;
};

BlocksHandlers::BlocksHandlers(BlocksControls& controls) : controls(controls) {}

BlocksHandlers::~BlocksHandlers()
{
    cancel = true;
    if (worker.joinable())
        worker.join();
}

template <class Action>
void BlocksHandlers::Reported(Action&& action)
{
    try {
        action();
    } catch (const std::bad_alloc&) {
        controls.ShowError(OutOfMemoryMessage());
    } catch (const std::exception& error) {
        controls.ShowError(error.what());
    }
}

// Runs work off the window's thread; done gets its result back on the
// window's thread.  Nothing else starts meanwhile.
template <class Result>
void BlocksHandlers::Run(const std::string& what, bool cancellable, std::function<Result(ops::Progress&)> work,
                         std::function<void(const Result&)> done)
{
    if (busy)
        return;
    if (worker.joinable())
        worker.join();
    busy = true;
    cancel = false;
    changedNote = false;
    controls.SetState(image.has_value(), false, false, true, cancellable, what);
    controls.ShowProgress(0, 0);
    worker = std::thread([this, work = std::move(work), done = std::move(done)] {
        JobProgress progress(*this);
        auto result = std::make_shared<Result>(work(progress));
        controls.Post([this, result, done] {
            if (worker.joinable())
                worker.join();
            busy = false;
            // Idle before the work's answer: a dialog or box it opens is not
            // shown over a busy bar and the words of work already over.
            controls.SetStatus("");
            ShowState();
            done(*result);
            ShowState();
        });
    });
}

void BlocksHandlers::Started(const std::vector<std::string>& arguments)
{
    ShowCaption();
    controls.ShowRecent([this] {
        std::vector<std::string> names;
        for (const std::string& path : RecentImages())
            names.push_back(DisplayName(path));
        return names;
    }());
    ShowState();
    ShowBlockText();
    if (!arguments.empty())
        OpenImagePath(arguments.front());
}

void BlocksHandlers::OpenClick()
{
    if (busy)
        return;
    if (const std::optional<std::string> path = controls.ChooseImage({Folder(ImageFolderKey), ""}))
        OpenImagePath(*path);
}

void BlocksHandlers::OpenRecentClick(int index)
{
    const std::vector<std::string> recent = RecentImages();
    if (index >= 0 && index < static_cast<int>(recent.size()))
        OpenImagePath(recent[static_cast<std::size_t>(index)]);
}

void BlocksHandlers::OpenImagePath(const std::string& path)
{
    if (busy)
        return;
    // Another image drops the texts typed for this one: asked first.
    if (image && AbsolutePath(image->path) != AbsolutePath(path) &&
        !MayDropTexts("Открыть «" + DisplayName(path) + "» всё же?", "Открыть без записи"))
        return;
    Run<ops::OpenedImage>(
        "Открывается «" + DisplayName(path) + "»…", true,
        [path](ops::Progress& progress) { return ops::OpenImage(path, progress); },
        [this, path](const ops::OpenedImage& result) {
            if (result.cancelled) {
                Status("Открытие «" + DisplayName(path) + "» отменено.");
                return;
            }
            if (!result.image) {
                // The image shown so far stays: the user loses nothing by a
                // wrong pick.
                Status("Образ «" + DisplayName(path) + "» не открыт.");
                controls.ShowError(result.failure.message);
                return;
            }
            // Another image: the texts typed for this one, and its table, are not its.
            if (!image || AbsolutePath(image->path) != AbsolutePath(path)) {
                drafts.clear();
                textNumber = -1;
                textEdited = false;
                charTable.reset();
                tablePath.clear();
            }
            image = result.image;
            KeepFolder(ImageFolderKey, path, false);
            Remember(path);
            ShowCaption();
            ShowImage();
            const std::string opened = ImageOpenedMessage(DisplayName(path), Problems(*image->table));
            Status(opened);
            // Read afresh even when it is the table in use: the translator
            // may have added to it since.
            if (const std::string table = RememberedTable(path); !table.empty())
                controls.Post([this, table, opened] { ReadTable(table, false, opened); });
        });
}

// The table and the preview of the image held.
void BlocksHandlers::ShowImage()
{
    controls.ShowRows(MakeRows(*image->table));
    controls.ShowPreview(MakePreview(*image->table, controls.SelectedNumbers()));
    ShowBlockText();
}

// After a job that worked on the image as it is now: when that was not the
// image shown, the table is replaced and the status says why.  False when
// the image could not be read at all (the box has said why).
bool BlocksHandlers::Adopt(const ops::CurrentImage& current)
{
    if (!current.image) {
        if (current.failure)
            controls.ShowError(current.failure.message);
        return false;
    }
    if (current.reread) {
        image = current.image;
        ShowImage();
        controls.SetStatus(ImageChangedStatus);
        changedNote = true;
    }
    return true;
}

// The status after an action; when the action found the image changed
// under the window, that comes first, so that the one line says both.
void BlocksHandlers::Status(const std::string& text)
{
    problemInStatus = false;
    controls.SetStatus(changedNote ? std::string(ImageChangedStatus) + " " + text : text);
    changedNote = false;
}

// After the reading that plans a put-back: whether the dialog may follow.
// The table is brought up to date first, even when the file is refused.
bool BlocksHandlers::Planned(bool cancelled, const ops::PlanningImage& image, const ops::Failure& failure,
                             const std::string& cancelledStatus)
{
    if (cancelled) {
        Status(cancelledStatus);
        return false;
    }
    if (image.current.image && !Adopt(image.current))
        return false;
    if (failure) {
        controls.ShowError(failure.message);
        return false;
    }
    return true;
}

void BlocksHandlers::Reopen(const std::string& status)
{
    // After a write, or a change by another program: the table as the
    // image now is, and the selection kept.
    const std::string path = image->path;
    Run<ops::OpenedImage>(
        "Образ перечитывается…", false,
        [path](ops::Progress& progress) {
            // Not to be cancelled: the table must show the image as it now is.
            ops::UncancelledProgress steps(progress);
            return ops::OpenImage(path, steps);
        },
        [this, status](const ops::OpenedImage& result) {
            if (result.image) {
                image = result.image;
                ShowImage();
            } else if (!result.cancelled) {
                controls.ShowError(result.failure.message);
            }
            Status(status);
        });
}

void BlocksHandlers::FilesDropped(const std::vector<std::string>& paths, std::optional<std::int32_t> row)
{
    if (busy || paths.empty())
        return;
    // A file larger than any block can unpack to cannot be meant for a
    // row: an image dropped on the table is opened like one dropped
    // anywhere else.
    const std::optional<FileStamp> stamp = StampOf(paths.front());
    const bool blockSized = !stamp || stamp->size <= lzss::MaxRawSize;
    if (row && image && paths.size() == 1 && blockSized) {
        PutBackFile(*row, paths.front(), true);
        return;
    }
    OpenImagePath(paths.front());
}

void BlocksHandlers::SelectionChanged()
{
    if (!image) {
        controls.ShowPreview({});
        ShowBlockText();
        return;
    }
    // A preview of a table another program has made stale would show
    // bytes the image no longer holds: a look at the file's stamp (no
    // read) tells, and the table is read again.
    if (!busy && ops::ChangedUnder(*image)) {
        Reopen(ImageChangedStatus);
        return;
    }
    controls.ShowPreview(MakePreview(*image->table, controls.SelectedNumbers()));
    ShowBlockText();
    ShowState();
}

void BlocksHandlers::UnpackClick()
{
    if (busy || !image)
        return;
    const std::vector<std::int32_t> selected = controls.SelectedNumbers();
    if (selected.empty())
        return;
    Reported([&] {
        if (selected.size() == 1) {
            const std::int32_t n = selected.front();
            const UnpackedBlock& block = image->table->Entry(n);
            if (block.status != UnpackedBlock::Status::Done) {
                controls.ShowError(BlockProblemLine(block, n));
                return;
            }
            const std::optional<std::string> path =
                controls.ChooseSaveFile({Folder(UnpackFolderKey), ops::BlockFileName(n)});
            if (!path)
                return;
            KeepFolder(UnpackFolderKey, *path, false);
            const ops::ImageView view = *image;
            const std::string output = *path;
            Run<ops::UnpackedOne>(
                "Блок " + std::to_string(n) + " записывается…", false,
                [view, n, output](ops::Progress& progress) { return ops::UnpackOne(view, n, output, progress); },
                [this, n, output](const ops::UnpackedOne& result) {
                    if (!Adopt(result.current))
                        return;
                    if (result.failure) {
                        Status("Блок " + std::to_string(n) + " не записан.");
                        controls.ShowError(result.failure.message);
                        return;
                    }
                    Status(BlockWrittenMessage(n, result.size, DisplayName(output)));
                });
            return;
        }
        const std::optional<std::string> folder =
            controls.ChooseFolder({Folder(UnpackFolderKey), ""}, "Распаковать " +
                                  CountOf(static_cast<std::int64_t>(selected.size()), nouns::Blocks) + " в папку");
        if (!folder)
            return;
        KeepFolder(UnpackFolderKey, *folder, true);
        std::vector<std::int32_t> numbers = selected;
        std::sort(numbers.begin(), numbers.end());
        UnpackNumbers(numbers, *folder, ops::EditedFiles::Ask);
    });
}

void BlocksHandlers::UnpackAllClick()
{
    if (busy || !image)
        return;
    const std::optional<std::string> folder =
        controls.ChooseFolder({Folder(UnpackFolderKey), ""}, "Распаковать все блоки в папку");
    if (!folder)
        return;
    KeepFolder(UnpackFolderKey, *folder, true);
    UnpackNumbers(ops::AllEntries(), *folder, ops::EditedFiles::Ask);
}

void BlocksHandlers::UnpackNumbers(const std::vector<std::int32_t>& numbers, const std::string& folder,
                                   ops::EditedFiles edited)
{
    using Outcome = ops::FolderFile::Outcome;
    const ops::ImageView view = *image;
    Run<ops::UnpackedToFolder>(
        "Распаковка в «" + DisplayName(folder) + "»…", true,
        [view, folder, numbers, edited](ops::Progress& progress) {
            return ops::UnpackToFolder(view, folder, numbers, edited, progress);
        },
        [this, numbers, folder](const ops::UnpackedToFolder& done) {
            if (!Adopt(done.current))
                return;
            const ops::FolderUnpack& result = done.folder;
            if (result.failure) {
                controls.ShowError(result.failure.message);
                return;
            }
            if (result.mustAsk && result.edited.empty()) {
                // Only files of other kinds there: write into that folder at all?
                const int yes = 0, no = 1;
                if (controls.Ask({ForeignFilesQuestion(DisplayName(folder), result.foreign, result.foreignCount),
                                  {"Распаковать сюда", "Отмена"}, no, no}) != yes) {
                    Status("Распаковка отменена, ничего не записано.");
                    return;
                }
                controls.Post([this, numbers, folder] { UnpackNumbers(numbers, folder, ops::EditedFiles::Keep); });
                return;
            }
            if (result.mustAsk) {
                std::string text = EditedFilesQuestion(result.edited, DisplayName(folder));
                if (result.foreignCount > 0)
                    text += "\n\n" + ForeignFilesQuestion(DisplayName(folder), result.foreign, result.foreignCount);
                const EditedFilesAnswers answers = EditedFilesButtons(result.edited.size());
                const int answer = controls.Ask({text, {answers.keep, answers.overwrite, "Отмена"}, 0, 2});
                if (answer == 2) {
                    Status("Распаковка отменена, ничего не записано.");
                    return;
                }
                // Posted, so that this work's end is complete before the next begins.
                const ops::EditedFiles choice = answer == 0 ? ops::EditedFiles::Keep : ops::EditedFiles::Overwrite;
                controls.Post([this, numbers, folder, choice] { UnpackNumbers(numbers, folder, choice); });
                return;
            }
            std::vector<std::string> errors;
            for (const ops::FolderFile& file : result.files)
                if (file.outcome == Outcome::Failed || file.outcome == Outcome::Unreadable)
                    errors.push_back(file.failure.message);
            const std::string summary = FolderUnpackedMessage(
                DisplayName(folder), result.Count(Outcome::Written), result.Count(Outcome::Unchanged),
                result.Count(Outcome::Kept) + result.Count(Outcome::KeptLink),
                result.Count(Outcome::Skipped) + result.Count(Outcome::Problem), static_cast<int>(errors.size()),
                result.cancelled);
            std::string status = summary;
            for (const std::string& left : result.leftovers)
                status += " " + LeftoverRemovedMessage(DisplayName(left));
            Status(status);
            if (!errors.empty()) {
                std::string text = summary + "\n";
                for (std::size_t i = 0; i < errors.size() && i < 10; ++i)
                    text += "\n" + errors[i];
                controls.ShowError(text);
            }
        });
}

namespace {

std::vector<PutBackChoiceView> WayViews(const PutBackOffer& offer, std::uint64_t imageSize)
{
    std::vector<PutBackChoiceView> views;
    for (const WayPlan& way : offer.ways)
        views.push_back({PutBackRuleWords(way.way.placement), PutBackMethodWords(way.way.method),
                         PutBackWayVerdict(way, imageSize), way.Fits()});
    return views;
}

} // namespace

void BlocksHandlers::PutBackClick()
{
    if (busy || !image)
        return;
    const std::vector<std::int32_t> selected = controls.SelectedNumbers();
    if (selected.empty())
        return;
    const std::int32_t n = selected.front();
    const std::optional<std::string> path = controls.ChooseBlockFile(
        {Folder(PutBackFolderKey), ops::BlockFileName(n)}, "Файл для блока " + std::to_string(n));
    if (path)
        PutBackFile(n, *path);
}

void BlocksHandlers::PutBackFile(std::int32_t number, const std::string& path, bool dropped)
{
    if (busy || !image)
        return;
    KeepFolder(PutBackFolderKey, path, false);
    const ops::ImageView view = *image;
    // The file and the image are read off the window's thread: either may
    // be slow, or on a disk that has gone away.
    Run<ops::FileOffer>(
        "Читается «" + DisplayName(path) + "»…", true,
        [view, number, path](ops::Progress& progress) { return ops::OfferFile(view, number, path, progress); },
        [this, number, path, dropped](const ops::FileOffer& offer) {
            if (!Planned(offer.cancelled, offer.image, offer.failure,
                         "Замена блока " + std::to_string(number) + " отменена, образ не изменён."))
                return;
            PutBackSource source;
            source.subject = "Файл «" + DisplayName(path) + "»";
            source.title = "Заменить блок " + std::to_string(number);
            source.fileName = DisplayName(path);
            if (const std::optional<std::int32_t> named = BlockNumberOfFileName(NameOfPath(path));
                dropped && named && *named != number)
                source.warning = "Файл «" + DisplayName(NameOfPath(path)) + "» по имени — файл блока " +
                                 std::to_string(*named) + ", а брошен на строку блока " + std::to_string(number) +
                                 ". Точно в блок " + std::to_string(number) + "?";
            AskPutBack(number, source, offer);
        });
}

void BlocksHandlers::AskPutBack(std::int32_t number, const PutBackSource& source, const ops::FileOffer& offer)
{
    switch (offer.all.status) {
    case PutBackOffer::Status::Unchanged:
        controls.ShowInformation(source.subject + " совпадает с блоком " + std::to_string(number) +
                                 ": заменять нечего. Образ не изменён.");
        return;
    case PutBackOffer::Status::TooShort:
    case PutBackOffer::Status::TooLong:
        controls.ShowError((source.fileName.empty()
                                ? TextSizeRefusal(offer.contents.size())
                                : "«" + source.fileName + "»: " +
                                      PackRefusalMessage(offer.all.status == PutBackOffer::Status::TooShort
                                                             ? PackedFile::Status::TooShort
                                                             : PackedFile::Status::TooLong,
                                                         offer.contents.size())) +
                           " Образ не изменён.");
        return;
    case PutBackOffer::Status::Ready: break;
    }
    const ImageTable& table = *offer.image.current.image->table;
    PutBackView view;
    view.title = source.title;
    view.warning = source.warning;
    view.replaceIsDefault = source.warning.empty();
    view.summary = source.subject + ", " + CountOf(offer.all.fileSize, nouns::Bytes) +
                   ": стандартный блок — " + CountOf(offer.all.standard.block.size(), nouns::Bytes) +
                   ", самый короткий — " + CountOf(offer.all.smallest.block.size(), nouns::Bytes) + ".";
    const UnpackedBlock& old = table.Entry(number);
    if (old.status == UnpackedBlock::Status::Done)
        view.summary += " Сейчас блок занимает " + CountOf(PackedLength(old), nouns::Bytes) + ", запас после него " +
                        CountOf(table.Gap(number), nouns::Bytes) + ".";
    view.allEntries = WayViews(offer.all, table.ImageSize());
    view.allPreselected = offer.all.FirstFitting();
    if (offer.all.sharing.size() > 1) {
        view.thisEntry = WayViews(offer.only, table.ImageSize());
        view.thisPreselected = offer.only.FirstFitting();
        view.allEntriesLabel = "все указатели на этот блок (" + ShortList(offer.all.sharing) + ")";
        view.thisEntryLabel = "только указатель " + std::to_string(number) +
                              ": блок переносится в конец образа, у остальных остаётся прежний";
    }
    const std::optional<PutBackAnswer> answer = controls.AskPutBack(view);
    if (!answer) {
        Status("Замена блока " + std::to_string(number) + " отменена, образ не изменён.");
        return;
    }
    const PutBackOffer& chosenFrom = answer->thisEntryOnly ? offer.only : offer.all;
    if (answer->choice < 0 || answer->choice >= static_cast<int>(chosenFrom.ways.size()) ||
        !chosenFrom.ways[static_cast<std::size_t>(answer->choice)].Fits())
        return;
    const PutBackChoice choice{number, chosenFrom.ways[static_cast<std::size_t>(answer->choice)].way, offer.contents};
    const std::string imagePath = image->path;
    const FileStamp basis = offer.image.basis;
    Run<ops::PutBackWritten>(
        "Блок " + std::to_string(number) + " записывается в образ…", false,
        [imagePath, basis, choice](ops::Progress&) { return ops::WritePutBack(imagePath, basis, {choice}); },
        [this](const ops::PutBackWritten& result) {
            Written(result.written, result.stale, result.written ? result.message : result.failure.message);
        });
}

// After a write of the image: the table read again, and the outcome told.
void BlocksHandlers::Written(bool written, bool stale, const std::string& message)
{
    if (!written) {
        controls.ShowError(message);
        // A write refused for a change under the window: the table as the
        // image now is, so the next try works on it.
        if (stale)
            Reopen(message);
        else
            Status(message);
        return;
    }
    Reopen(message);
}

void BlocksHandlers::PutBackFolderClick()
{
    if (busy || !image)
        return;
    const std::optional<std::string> folder =
        controls.ChooseFolder({Folder(PutBackFolderKey), ""}, "Папка с файлами NNN.bin");
    if (!folder)
        return;
    KeepFolder(PutBackFolderKey, *folder, true);
    const ops::ImageView view = *image;
    const std::string where = *folder;
    Run<ops::FolderOffer>(
        "Читаются файлы из «" + DisplayName(where) + "»…", true,
        [view, where](ops::Progress& progress) { return ops::OfferFolder(view, where, PreferredWays(), progress); },
        [this](const ops::FolderOffer& offer) {
            if (Planned(offer.cancelled, offer.image, offer.failure, "Замена из папки отменена, образ не изменён."))
                ConfirmFolder(offer);
        });
}

void BlocksHandlers::ConfirmFolder(const ops::FolderOffer& offer)
{
    if (offer.files.present.empty()) {
        controls.ShowError("В папке «" + DisplayName(offer.folder) +
                           "» нет файлов 000.bin … 428.bin. Образ не изменён.");
        return;
    }
    const std::uint64_t imageSize = offer.image.bytes.size();
    FolderPutBackView view;
    view.title = "Заменить из папки «" + DisplayName(offer.folder) + "»";
    const int unreadable = static_cast<int>(offer.files.unreadable.size());
    view.summary = FolderPutBackSummary(offer.plan, unreadable, false);
    for (const FolderBlock& block : offer.plan.blocks)
        if (block.verdict != FolderBlock::Verdict::Unchanged)
            view.lines.push_back(FolderBlockLine(block, imageSize));
    for (const auto& [number, failure] : offer.files.unreadable)
        view.lines.push_back(failure.message);
    view.anythingToWrite = !offer.plan.choices.empty();
    if (!controls.ConfirmFolderPutBack(view) || !view.anythingToWrite) {
        Status("Замена из папки отменена, образ не изменён.");
        return;
    }
    const std::string imagePath = image->path;
    const std::string summary = FolderPutBackSummary(offer.plan, unreadable, true);
    auto shared = std::make_shared<const ops::FolderOffer>(offer);
    // Posted, so that this work's end is complete before the write begins.
    controls.Post([this, imagePath, shared, summary] {
        Run<ops::FolderWritten>(
            "Блоки записываются в образ…", false,
            [imagePath, shared](ops::Progress&) { return ops::WriteFolderPutBack(imagePath, *shared); },
            [this, summary](const ops::FolderWritten& result) {
                if (!result.image.written) {
                    Written(false, result.image.stale, result.image.failure.message);
                    return;
                }
                std::string message = summary + " " + result.image.imageMessage;
                for (const auto& [number, failure] : result.followers.failed)
                    message += " " + failure.message;
                Written(true, false, message);
            });
    });
}

void BlocksHandlers::UndoClick()
{
    if (busy || !image)
        return;
    const std::string path = image->path;
    Run<ops::BackupExamined>(
        "Сравнивается резервная копия…", false, [path](ops::Progress&) { return ops::ExamineBackup(path); },
        [this](const ops::BackupExamined& examined) {
            if (examined.noBackup) {
                controls.ShowInformation(examined.failure.message);
                return;
            }
            if (examined.failure) {
                controls.ShowError(examined.failure.message);
                return;
            }
            const ops::RestoreQuestionText question = ops::AskBeforeRestoring(image->path, examined);
            const int yes = 0, no = 1;
            if (controls.Ask({question.text, {"Вернуть", "Отмена"}, question.defaultNo ? no : yes, no}) != yes) {
                Status("Образ не изменён.");
                return;
            }
            // Posted, so that this work's end is complete before the write begins.
            controls.Post([this, examined] { Restore(examined); });
        });
}

void BlocksHandlers::Restore(const ops::BackupExamined& examined)
{
    const std::string path = image->path;
    Run<ops::Restored>(
        "Образ возвращается из «" + DisplayName(examined.backup) + "»…", false,
        [path, examined](ops::Progress&) { return ops::RestoreBackup(path, examined); },
        [this](const ops::Restored& result) {
            Written(result.written, result.stale, result.written ? result.message : result.failure.message);
            if (result.written)
                controls.ShowInformation(result.message);
        });
}

// ---- the release: a patch made and applied ------------------------------------------

void BlocksHandlers::MakePatchClick()
{
    if (busy || !image)
        return;
    // Against the pristine copy every put-back keeps; an image never
    // changed here has none, and the user names the original.
    const std::string base = ops::DefaultBase(image->path);
    if (KindOf(base) != NameKind::Missing) {
        MakePatch(base);
        return;
    }
    const int choose = controls.Ask(
        {"Исходного образа «" + DisplayName(base) +
             "» нет: его оставляет первая замена блока. Выберите образ, из которого сделан этот, — патч превратит "
             "его в «" + DisplayName(NameOfPath(image->path)) + "».",
         {"Выбрать…", "Отмена"}, 0, 1});
    if (choose != 0)
        return;
    if (const std::optional<std::string> picked =
            controls.ChooseImage({FolderOfPath(image->path), "", "Исходный образ для патча"}))
        MakePatch(*picked);
}

void BlocksHandlers::MakePatch(const std::string& base)
{
    const std::string path = image->path;
    const std::string suggested = ops::DefaultPatchPath(path, patch::Format::Bps);
    const std::optional<std::string> output =
        controls.ChooseSaveFile({FolderOfPath(suggested), NameOfPath(suggested), "Сохранить патч"});
    if (!output)
        return;
    const std::string where = *output;
    Run<ops::PatchMade>(
        "Делается патч «" + DisplayName(where) + "»…", false,
        [path, base, where](ops::Progress&) { return ops::MakePatch(path, base, where, patch::Format::Bps); },
        [this](const ops::PatchMade& made) {
            if (made.failure) {
                Status("Патч не записан.");
                controls.ShowError(made.failure.message);
                return;
            }
            std::string text;
            for (const std::string& line : made.lines)
                text += (text.empty() ? "" : "\n") + line;
            Status(made.lines.empty() ? "" : made.lines.front());
            // The sizes and sums, for the release notes: a box they can be copied from.
            controls.ShowInformation(text);
        });
}

void BlocksHandlers::ApplyPatchClick()
{
    if (busy || !image)
        return;
    const std::optional<std::string> patch =
        controls.ChooseBlockFile({FolderOfPath(image->path), "", ""}, "Патч для образа");
    if (patch)
        ApplyPatch(*patch);
}

void BlocksHandlers::ApplyPatch(const std::string& patch)
{
    const std::string path = image->path;
    // First what the patch expects and whether this image is it; only then
    // the question, and the write.
    Run<ops::PatchExamined>(
        "Читается патч «" + DisplayName(patch) + "»…", false,
        [patch, path](ops::Progress&) { return ops::ExaminePatch(patch, path); },
        [this, patch, path](const ops::PatchExamined& examined) {
            if (examined.failure) {
                controls.ShowError(examined.failure.message);
                return;
            }
            if (examined.fit == ops::PatchFit::Target) {
                controls.ShowInformation(examined.message);
                return;
            }
            if (examined.fit == ops::PatchFit::Other) {
                controls.ShowError(examined.message + " " + ops::ImageUnchangedWords());
                return;
            }
            if (controls.Ask({examined.message + "\n\nПрименить патч к образу «" + DisplayName(path) +
                                  "»? Прежний образ останется резервной копией.",
                              {"Применить", "Отмена"}, 0, 1}) != 0) {
                Status("Образ не изменён.");
                return;
            }
            controls.Post([this, patch, path] {
                Run<ops::PatchApplied>(
                    "Патч применяется…", false,
                    [patch, path](ops::Progress&) { return ops::ApplyPatch(patch, path, "", false); },
                    [this](const ops::PatchApplied& applied) {
                        std::string message = applied.written || applied.alreadyTarget ? applied.message
                                                                                       : applied.failure.message;
                        for (const std::string& note : applied.notes)
                            message = note + " " + message;
                        if (applied.alreadyTarget) {
                            Status(message);
                            controls.ShowInformation(message);
                            return;
                        }
                        Written(applied.written, false, message);
                    });
            });
        });
}

void BlocksHandlers::CancelClick() { cancel = true; }

// ---- the "Текст" view ----------------------------------------------------------

void BlocksHandlers::ChooseTableClick()
{
    if (busy || !image)
        return;
    // First beside the image: a game's table usually lies with it.
    const std::string folder = Folder(TableFolderKey);
    const std::optional<std::string> path =
        controls.ChooseTableFile({folder.empty() ? FolderOfPath(image->path) : folder, "", ""});
    if (!path)
        return;
    KeepFolder(TableFolderKey, *path, false);
    ReadTable(*path, true, "");
}

// Reads a table off the window's thread: chosen by the user, or the one
// remembered for the image just opened (`before`: the status so far).
void BlocksHandlers::ReadTable(const std::string& path, bool chosen, const std::string& before)
{
    const std::string imagePath = image->path;
    Run<ops::TableFile>(
        "Читается таблица символов «" + DisplayName(path) + "»…", false,
        [path](ops::Progress&) { return ops::ReadTableFile(path); },
        [this, path, chosen, before, imagePath](const ops::TableFile& read) {
            const std::string lead = before.empty() ? "" : before + " ";
            if (!read.table) {
                // The table in use, if any, stays: a wrong pick loses nothing.
                // A remembered table that has gone away is said in the
                // status alone; wrong lines need the box's room.
                if (chosen || !read.problems.empty()) {
                    Status(lead + "Таблица символов «" + DisplayName(path) + "» не прочитана.");
                    std::string text = read.failure.message;
                    if (read.problems.size() > 1) {
                        text += "\n";
                        for (const std::string& problem : read.problems)
                            text += "\n" + problem;
                    }
                    controls.ShowError(text);
                } else {
                    Status(lead + read.failure.message);
                }
                return;
            }
            charTable = *read.table;
            tablePath = path;
            if (chosen)
                RememberTable(imagePath, path);
            ShowBlockText();
            const std::string codes =
                CountOf(static_cast<std::int64_t>(read.table->Entries().size()), Codes);
            Status(lead + (read.notice.empty()
                               ? "Таблица символов «" + DisplayName(path) + "» прочитана: " + codes + "."
                               : read.notice + " В ней " + codes + "."));
        });
}

// The view after the selection, the table or the image changed.  The
// view is replaced only when what it should show has changed: a refresh
// of the table (another row's put-back, a reread) must not wipe what the
// translator is typing.
void BlocksHandlers::ShowBlockText()
{
    const std::vector<std::int32_t> selected = image ? controls.SelectedNumbers() : std::vector<std::int32_t>{};
    TextView view = MakeTextView(image ? image->table.get() : nullptr, selected, charTable ? &*charTable : nullptr,
                                 DisplayName(NameOfPath(tablePath)));
    const std::int32_t n = view.editable ? selected.front() : -1;
    const bool holdsEdit = textEdited && textNumber >= 0;
    if (n >= 0 && n == textNumber) {
        if (view.text == textBase && view.table == textTable)
            return;
        if (holdsEdit) {
            // The block changed under the edit (undone, written by another
            // program) or the table did: the user's words stay, weighed
            // from now on against the block as it is.  Unless the block
            // now holds just what they spell -- the edit was written.
            std::string mine = controls.EditedText();
            const CharTable::Encoded encoded = charTable->Encode(mine);
            if (encoded.problem || encoded.bytes != image->table->Entry(n).bytes) {
                const std::string base = std::move(view.text);
                view.text = std::move(mine);
                ShowTextView(n, view, base, true);
                return;
            }
        }
        const std::string base = view.text;
        ShowTextView(n, view, base, false);
        return;
    }
    if (holdsEdit)
        drafts[textNumber] = controls.EditedText();
    if (n < 0) {
        if (textNumber < 0 && view.note == textBase && view.table == textTable)
            return;
        const std::string note = view.note;
        ShowTextView(-1, view, note, false);
        return;
    }
    const std::string base = view.text;
    if (const auto draft = drafts.find(n); draft != drafts.end()) {
        view.text = std::move(draft->second);
        drafts.erase(draft);
    }
    const bool edited = view.text != base;
    ShowTextView(n, view, base, edited);
}

std::vector<std::int32_t> BlocksHandlers::UnwrittenTexts() const
{
    std::vector<std::int32_t> numbers;
    for (const auto& [number, text] : drafts)
        numbers.push_back(number);
    if (textEdited && textNumber >= 0)
        numbers.push_back(textNumber);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool BlocksHandlers::MayDropTexts(const std::string& question, const std::string& answer)
{
    const std::vector<std::int32_t> numbers = UnwrittenTexts();
    if (numbers.empty())
        return true;
    const int drop = 0, keep = 1;
    return controls.Ask({UnwrittenTextsWarning(numbers) + "\n\n" + question, {answer, "Отмена"}, keep, keep}) ==
           drop;
}

bool BlocksHandlers::MayClose() { return MayDropTexts("Закрыть окно всё же?", "Закрыть без записи"); }

// base: what the view holds unedited (the block's text; for a note, the note).
void BlocksHandlers::ShowTextView(std::int32_t number, const TextView& view, const std::string& base, bool edited)
{
    textNumber = number;
    textBase = base;
    textTable = view.table;
    textEdited = edited;
    controls.ShowText(view);
    CheckEditedText();
}

std::string BlocksHandlers::ViewText() const { return textEdited ? controls.EditedText() : textBase; }

void BlocksHandlers::TextEdited()
{
    if (textNumber < 0)
        return;
    textEdited = controls.EditedText() != textBase;
    CheckEditedText();
}

// The room and the marks of the text as it stands; the status names the
// first character the table cannot spell, and is cleared once none is left.
void BlocksHandlers::CheckEditedText()
{
    TextVerdict verdict;
    if (textNumber >= 0 && charTable && image)
        Reported([&] { verdict = CheckText(*image->table, textNumber, *charTable, ViewText()); });
    controls.ShowTextCheck(verdict.check);
    if (!verdict.problem.empty()) {
        controls.SetStatus(verdict.problem);
        problemInStatus = true;
    } else if (problemInStatus) {
        controls.SetStatus("");
        problemInStatus = false;
    }
}

void BlocksHandlers::WriteTextClick()
{
    if (busy || !image || !charTable || textNumber < 0)
        return;
    const std::int32_t n = textNumber;
    Reported([&] {
        CharTable::Encoded encoded = charTable->Encode(ViewText());
        if (encoded.problem) {
            const std::string problem = TextProblemMessage(TextName(n), *encoded.problem);
            controls.SetStatus(problem);
            problemInStatus = true;
            controls.ShowError(problem + " " + ops::ImageUnchangedWords());
            return;
        }
        if (const std::string refusal = TextSizeRefusal(encoded.bytes.size()); !refusal.empty()) {
            controls.ShowError(refusal + " " + ops::ImageUnchangedWords());
            return;
        }
        const ops::ImageView view = *image;
        auto bytes = std::make_shared<const massiv>(std::move(encoded.bytes));
        Run<ops::FileOffer>(
            "Читается образ для блока " + std::to_string(n) + "…", true,
            [view, n, bytes](ops::Progress& progress) { return ops::OfferBytes(view, n, *bytes, progress); },
            [this, n](const ops::FileOffer& offer) {
                if (!Planned(offer.cancelled, offer.image, offer.failure,
                             "Запись текста блока " + std::to_string(n) + " отменена, образ не изменён."))
                    return;
                PutBackSource source;
                source.subject = "Текст в кодах таблицы";
                source.title = "Записать в образ текст блока " + std::to_string(n);
                AskPutBack(n, source, offer);
            });
    });
}

std::string BlocksHandlers::RememberedTable(const std::string& imagePath) const
{
    const std::string key = AbsolutePath(imagePath);
    for (int i = 0; i < RememberedTables; ++i)
        if (controls.Setting(TableKey(i, "image")) == key)
            return controls.Setting(TableKey(i, "table"));
    return {};
}

void BlocksHandlers::RememberTable(const std::string& imagePath, const std::string& table)
{
    const std::string key = AbsolutePath(imagePath);
    std::vector<std::pair<std::string, std::string>> pairs{{key, AbsolutePath(table)}};
    for (int i = 0; i < RememberedTables; ++i) {
        const std::string other = controls.Setting(TableKey(i, "image"));
        if (!other.empty() && other != key)
            pairs.emplace_back(other, controls.Setting(TableKey(i, "table")));
    }
    for (int i = 0; i < RememberedTables; ++i) {
        const bool kept = i < static_cast<int>(pairs.size());
        controls.SetSetting(TableKey(i, "image"), kept ? pairs[static_cast<std::size_t>(i)].first : "");
        controls.SetSetting(TableKey(i, "table"), kept ? pairs[static_cast<std::size_t>(i)].second : "");
    }
}

bool BlocksHandlers::Undoable() const
{
    return image && KindOf(ops::CopiesOf(image->path).backup) != NameKind::Missing;
}

void BlocksHandlers::ShowState()
{
    if (busy)
        return;
    const bool open = image.has_value();
    controls.SetState(open, open && !controls.SelectedNumbers().empty(), Undoable(), false, false, "");
}

void BlocksHandlers::ShowCaption()
{
    controls.SetCaption(BlocksCaption(image ? DisplayName(NameOfPath(image->path)) : ""));
}

std::vector<std::string> BlocksHandlers::RecentImages() const
{
    std::vector<std::string> recent;
    for (int i = 0; i < RecentImageCount; ++i) {
        const std::string path = controls.Setting(RecentKey(i));
        if (!path.empty())
            recent.push_back(path);
    }
    return recent;
}

// Kept as an absolute path: the window may be started from another folder
// next time, and a relative name would open another folder's image.
void BlocksHandlers::Remember(const std::string& given)
{
    const std::string path = AbsolutePath(given);
    std::vector<std::string> recent = RecentImages();
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    std::vector<std::string> names;
    for (int i = 0; i < RecentImageCount; ++i) {
        const bool kept = i < static_cast<int>(recent.size());
        controls.SetSetting(RecentKey(i), kept ? recent[static_cast<std::size_t>(i)] : "");
        if (kept)
            names.push_back(DisplayName(recent[static_cast<std::size_t>(i)]));
    }
    controls.ShowRecent(names);
}

std::string BlocksHandlers::Folder(const char* key) const { return controls.Setting(key); }

void BlocksHandlers::KeepFolder(const char* key, const std::string& path, bool isFolder)
{
    const std::string folder = isFolder ? path : FolderOfPath(path);
    if (!folder.empty())
        controls.SetSetting(key, folder);
}

} // namespace blocks
