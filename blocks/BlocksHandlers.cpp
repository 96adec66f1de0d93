// BlocksHandlers.cpp -- the block window's actions.

#include "BlocksHandlers.h"

#include "Errors.h"
#include "Messages.h"
#include "Plural.h"
#include "TableView.h"

#include <algorithm>
#include <new>

namespace blocks {

namespace {

// The settings' keys.
const char* const ImageFolderKey = "folders/images";
const char* const UnpackFolderKey = "folders/unpack";
const char* const PutBackFolderKey = "folders/putback";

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

// Steps passed on, a cancel not.
class UncancelledProgress : public Progress {
public:
    explicit UncancelledProgress(Progress& progress) : progress(progress) {}
    bool Cancelled() const override { return false; }
    void Step(int done, int total) override { progress.Step(done, total); }

private:
    Progress& progress;
};

} // namespace

// The work's side of the progress: steps go to the window as posted calls,
// no more often than the bar can move (every whole percent).
class BlocksHandlers::JobProgress : public Progress {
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
void BlocksHandlers::Run(const std::string& what, bool cancellable, std::function<Result(Progress&)> work,
                         std::function<void(const Result&)> done)
{
    if (busy)
        return;
    if (worker.joinable())
        worker.join();
    busy = true;
    cancel = false;
    controls.SetState(image.has_value(), false, false, true, cancellable, what);
    controls.ShowProgress(0, 0);
    worker = std::thread([this, work = std::move(work), done = std::move(done)] {
        JobProgress progress(*this);
        auto result = std::make_shared<Result>(work(progress));
        controls.Post([this, result, done] {
            if (worker.joinable())
                worker.join();
            busy = false;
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
    Run<OpenResult>(
        "Открывается «" + DisplayName(path) + "»…", true,
        [path](Progress& progress) { return OpenImage(path, progress); },
        [this, path](const OpenResult& result) {
            if (result.cancelled) {
                controls.SetStatus("Открытие «" + DisplayName(path) + "» отменено.");
                return;
            }
            if (!result.image) {
                // The image shown so far stays: the user loses nothing by a
                // wrong pick.
                controls.SetStatus("Образ «" + DisplayName(path) + "» не открыт.");
                controls.ShowError(result.error);
                return;
            }
            image = result.image;
            KeepFolder(ImageFolderKey, path, false);
            Remember(path);
            ShowCaption();
            controls.ShowRows(MakeRows(*image->table));
            SelectionChanged();
            controls.SetStatus(ImageOpenedMessage(DisplayName(path), Problems(*image->table)));
        });
}

void BlocksHandlers::Reopen(const std::string& status)
{
    // After a write: the table as the image now is, and the selection kept.
    const std::string path = image->path;
    Run<OpenResult>(
        "Образ перечитывается…", false,
        [path](Progress& progress) {
            // Not to be cancelled: the table must show the image as it now is.
            UncancelledProgress steps(progress);
            return OpenImage(path, steps);
        },
        [this, status](const OpenResult& result) {
            if (result.image) {
                image = result.image;
                controls.ShowRows(MakeRows(*image->table));
                SelectionChanged();
            } else if (!result.cancelled) {
                controls.ShowError(result.error);
            }
            controls.SetStatus(status);
        });
}

void BlocksHandlers::FilesDropped(const std::vector<std::string>& paths, std::optional<std::int32_t> row)
{
    if (busy || paths.empty())
        return;
    if (row && image && paths.size() == 1) {
        PutBackFile(*row, paths.front());
        return;
    }
    OpenImagePath(paths.front());
}

void BlocksHandlers::SelectionChanged()
{
    if (!image) {
        controls.ShowPreview({});
        return;
    }
    controls.ShowPreview(MakePreview(*image->table, controls.SelectedNumbers()));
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
                controls.ChooseSaveFile({Folder(UnpackFolderKey), BlockFileName(n)});
            if (!path)
                return;
            KeepFolder(UnpackFolderKey, *path, false);
            const std::string error = UnpackToFile(*image->table, image->identity, n, *path);
            if (!error.empty()) {
                controls.SetStatus("Блок " + std::to_string(n) + " не записан.");
                controls.ShowError(error);
                return;
            }
            controls.SetStatus(BlockWrittenMessage(n, block.bytes.size(), DisplayName(*path)));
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
        UnpackNumbers(numbers, *folder, EditedFiles::Ask);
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
    std::vector<std::int32_t> all(PointerCount);
    for (std::int32_t n = 0; n < PointerCount; ++n)
        all[static_cast<std::size_t>(n)] = n;
    UnpackNumbers(all, *folder, EditedFiles::Ask);
}

void BlocksHandlers::UnpackNumbers(const std::vector<std::int32_t>& numbers, const std::string& folder,
                                   EditedFiles edited)
{
    std::shared_ptr<const ImageTable> table = image->table;
    const std::optional<FileIdentity> identity = image->identity;
    Run<UnpackResult>(
        "Распаковка в «" + DisplayName(folder) + "»…", true,
        [table, identity, folder, numbers, edited](Progress& progress) {
            return UnpackToFolder(*table, identity, folder, numbers, edited, progress);
        },
        [this, numbers, folder](const UnpackResult& result) {
            if (result.mustAsk) {
                const int answer = controls.Ask(
                    {EditedFilesQuestion(result.edited, DisplayName(folder)),
                     {"Сохранить правленые", "Перезаписать их", "Отмена"}, 0, 2});
                if (answer == 2) {
                    controls.SetStatus("Распаковка отменена, ничего не записано.");
                    return;
                }
                // Posted, so that this work's end is complete before the next begins.
                const EditedFiles choice = answer == 0 ? EditedFiles::Keep : EditedFiles::Overwrite;
                controls.Post([this, numbers, folder, choice] { UnpackNumbers(numbers, folder, choice); });
                return;
            }
            const std::string summary = FolderUnpackedMessage(
                DisplayName(folder), result.written, result.unchanged, result.kept,
                static_cast<int>(result.skipped.size()), static_cast<int>(result.errors.size()),
                result.cancelled);
            controls.SetStatus(summary);
            if (!result.errors.empty()) {
                std::string text = summary + "\n";
                for (std::size_t i = 0; i < result.errors.size() && i < 10; ++i)
                    text += "\n" + result.errors[i];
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
                         PutBackVerdict(way.plan, imageSize), way.Fits()});
    return views;
}

std::string Entries(const std::vector<std::int32_t>& numbers) { return ShortList(numbers); }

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
        {Folder(PutBackFolderKey), BlockFileName(n)}, "Файл для блока " + std::to_string(n));
    if (path)
        PutBackFile(n, *path);
}

void BlocksHandlers::PutBackFile(std::int32_t number, const std::string& path)
{
    if (busy || !image)
        return;
    KeepFolder(PutBackFolderKey, path, false);
    Reported([&] {
        // A file longer than any block is read only as far as that shows.
        const massiv contents = ReadWholeFile(path, lzss::MaxRawSize + 1);
        const ImageTable& table = *image->table;
        const PutBackOffer offer = OfferPutBack(table, number, contents);
        switch (offer.status) {
        case PutBackOffer::Status::Unchanged:
            controls.ShowInformation("Файл «" + DisplayName(path) + "» совпадает с блоком " + std::to_string(number) +
                                     ": заменять нечего. Образ не изменён.");
            return;
        case PutBackOffer::Status::TooShort:
        case PutBackOffer::Status::TooLong:
            controls.ShowError("«" + DisplayName(path) + "»: " +
                               PackRefusalMessage(offer.status == PutBackOffer::Status::TooShort
                                                      ? PackedFile::Status::TooShort
                                                      : PackedFile::Status::TooLong,
                                                  contents.size()) +
                               " Образ не изменён.");
            return;
        case PutBackOffer::Status::Ready: break;
        }
        PutBackView view;
        view.title = "Заменить блок " + std::to_string(number);
        view.summary = "Файл «" + DisplayName(path) + "», " + CountOf(offer.fileSize, nouns::Bytes) +
                       ": стандартный блок — " + CountOf(offer.standard.block.size(), nouns::Bytes) +
                       ", самый короткий — " + CountOf(offer.smallest.block.size(), nouns::Bytes) + ".";
        const UnpackedBlock& old = table.Entry(number);
        if (old.status == UnpackedBlock::Status::Done)
            view.summary += " Сейчас блок занимает " + CountOf(PackedLength(old), nouns::Bytes) + ", запас после него " +
                            CountOf(table.Gap(number), nouns::Bytes) + ".";
        view.allEntries = WayViews(offer, table.ImageSize());
        view.allPreselected = offer.FirstFitting();
        PutBackOffer only;
        if (offer.sharing.size() > 1) {
            only = OfferPutBack(table, number, contents, ThisEntryOnlyWays());
            view.thisEntry = WayViews(only, table.ImageSize());
            view.thisPreselected = only.FirstFitting();
            view.allEntriesLabel = "все указатели на этот блок (" + Entries(offer.sharing) + ")";
            view.thisEntryLabel = "только указатель " + std::to_string(number) +
                                  ": блок переносится в конец образа, у остальных остаётся прежний";
        }
        const std::optional<PutBackAnswer> answer = controls.AskPutBack(view);
        if (!answer) {
            controls.SetStatus("Замена блока " + std::to_string(number) + " отменена, образ не изменён.");
            return;
        }
        const PutBackOffer& chosenFrom = answer->thisEntryOnly ? only : offer;
        if (answer->choice < 0 || answer->choice >= static_cast<int>(chosenFrom.ways.size()) ||
            !chosenFrom.ways[static_cast<std::size_t>(answer->choice)].Fits())
            return;
        const PutBackChoice choice{number, chosenFrom.ways[static_cast<std::size_t>(answer->choice)].way, contents};
        const std::string imagePath = image->path;
        Run<ImageWriteResult>(
            "Блок " + std::to_string(number) + " записывается в образ…", false,
            [imagePath, choice](Progress&) { return WritePutBack(imagePath, {choice}); },
            [this](const ImageWriteResult& result) { Written(result); });
    });
}

void BlocksHandlers::Written(const ImageWriteResult& result)
{
    if (!result.written) {
        controls.SetStatus(result.message);
        controls.ShowError(result.message);
        return;
    }
    Reopen(result.message);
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
    const std::string imagePath = image->path;
    const std::string where = *folder;
    Run<FolderReading>(
        "Читаются файлы из «" + DisplayName(where) + "»…", true,
        [imagePath, where](Progress& progress) { return ReadFolderPutBack(imagePath, where, progress); },
        [this, where, imagePath](const FolderReading& reading) {
            if (reading.cancelled) {
                controls.SetStatus("Замена из папки отменена, образ не изменён.");
                return;
            }
            if (!reading.error.empty()) {
                controls.ShowError(reading.error);
                return;
            }
            if (reading.present == 0) {
                controls.ShowError("В папке «" + DisplayName(where) +
                                   "» нет файлов 000.bin … 428.bin. Образ не изменён.");
                return;
            }
            const std::uint64_t imageSize = image->table->ImageSize();
            FolderPutBackView view;
            view.title = "Заменить из папки «" + DisplayName(where) + "»";
            const int unreadable = static_cast<int>(reading.unreadable.size());
            view.summary = FolderPutBackSummary(reading.plan, unreadable, false);
            for (const FolderBlock& block : reading.plan.blocks)
                if (block.verdict != FolderBlock::Verdict::Unchanged)
                    view.lines.push_back(FolderBlockLine(block, imageSize));
            for (const std::string& line : reading.unreadable)
                view.lines.push_back(line);
            view.anythingToWrite = !reading.plan.choices.empty();
            if (!controls.ConfirmFolderPutBack(view)) {
                controls.SetStatus("Замена из папки отменена, образ не изменён.");
                return;
            }
            const std::vector<PutBackChoice> choices = reading.plan.choices;
            const std::string summary = FolderPutBackSummary(reading.plan, unreadable, true);
            // Posted, so that this work's end is complete before the write begins.
            controls.Post([this, imagePath, choices, summary] {
                Run<ImageWriteResult>(
                    "Блоки записываются в образ…", false,
                    [imagePath, choices](Progress&) { return WritePutBack(imagePath, choices); },
                    [this, summary](const ImageWriteResult& result) {
                        ImageWriteResult shown = result;
                        if (result.written)
                            shown.message = summary + " " + result.message;
                        Written(shown);
                    });
            });
        });
}

void BlocksHandlers::UndoClick()
{
    if (busy || !image)
        return;
    const std::string path = image->path;
    const std::string backup = path + ".bak";
    if (!IdentityOf(backup)) {
        controls.ShowInformation(NoBackupMessage(DisplayName(path), DisplayName(backup)));
        return;
    }
    if (controls.Ask({RestoreQuestion(DisplayName(path), DisplayName(backup)), {"Вернуть", "Отмена"}, 0, 1}) != 0) {
        controls.SetStatus("Образ не изменён.");
        return;
    }
    Run<ImageWriteResult>(
        "Образ возвращается из «" + DisplayName(backup) + "»…", false,
        [path](Progress&) { return RestoreBackup(path); },
        [this](const ImageWriteResult& result) {
            Written(result);
            if (result.written)
                controls.ShowInformation(result.message);
        });
}

void BlocksHandlers::CancelClick() { cancel = true; }

bool BlocksHandlers::Undoable() const { return image && IdentityOf(image->path + ".bak").has_value(); }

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

void BlocksHandlers::Remember(const std::string& path)
{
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
