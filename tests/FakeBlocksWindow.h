// FakeBlocksWindow.h -- the block window's handlers through a window made
// of plain values: what it shows is recorded, what the user would answer
// is set beforehand, and calls posted from the work's thread queue up
// until the test pumps them, as a window's event loop would.

#ifndef TAVOLSK_FAKE_BLOCKS_WINDOW_H
#define TAVOLSK_FAKE_BLOCKS_WINDOW_H

#include "BlocksControls.h"
#include "BlocksHandlers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakewindow {

using namespace blocks;

class FakeBlocksWindow : public BlocksControls {
public:
    // Shown.
    std::string caption, status;
    std::vector<TableRow> rows;
    Preview preview;
    std::vector<std::string> recent;
    bool imageOpen = false, selection = false, undoable = false, busy = false, cancellable = false;
    bool wasCancellable = false;   // while the last work ran
    std::vector<std::pair<int, int>> progress;
    std::vector<std::string> errors, informations, questions;
    std::vector<PutBackView> putBackViews;
    std::vector<FolderPutBackView> folderViews;
    std::vector<DialogStart> dialogStarts;
    TextView text;          // the "Текст" view as last replaced
    int textShown = 0;      // how many times it was replaced
    TextCheck textCheck;
    std::string edited;     // what the view holds: text.text when shown, then the user's typing

    // Answered.
    std::vector<std::int32_t> selected;
    std::optional<std::string> imageAnswer, saveAnswer, folderAnswer, blockFileAnswer, tableAnswer;
    std::vector<int> askAnswers;   // in turn; when used up, each box's preselected button
    std::optional<PutBackAnswer> putBackAnswer;   // nullopt: the dialog's own preselection (none: cancel)
    bool cancelPutBack = false;
    bool confirmFolder = true;
    std::map<std::string, std::string> settings;

    void SetCaption(const std::string& text) override { caption = text; }
    void SetStatus(const std::string& text) override { status = text; }
    void ShowRows(const std::vector<TableRow>& r) override { rows = r; }
    std::vector<std::int32_t> SelectedNumbers() const override { return selected; }
    void ShowPreview(const Preview& p) override { preview = p; }
    void ShowRecent(const std::vector<std::string>& names) override { recent = names; }
    void SetState(bool open, bool sel, bool undo, bool b, bool c, const std::string&) override
    {
        cancellable = c;
        if (b)
            wasCancellable = c;
        imageOpen = open;
        selection = sel;
        undoable = undo;
        busy = b;
    }
    void ShowProgress(int done, int total) override { progress.push_back({done, total}); }
    std::optional<std::string> ChooseImage(const DialogStart& s) override { return Dialog(s, imageAnswer); }
    std::optional<std::string> ChooseSaveFile(const DialogStart& s) override { return Dialog(s, saveAnswer); }
    std::optional<std::string> ChooseFolder(const DialogStart& s, const std::string&) override
    {
        return Dialog(s, folderAnswer);
    }
    std::optional<std::string> ChooseBlockFile(const DialogStart& s, const std::string&) override
    {
        return Dialog(s, blockFileAnswer);
    }
    int Ask(const Question& q) override
    {
        questions.push_back(q.text);
        if (askAnswers.empty())
            return q.preselected;
        const int answer = askAnswers.front();
        askAnswers.erase(askAnswers.begin());
        return answer;
    }
    std::optional<PutBackAnswer> AskPutBack(const PutBackView& view) override
    {
        putBackViews.push_back(view);
        if (cancelPutBack)
            return std::nullopt;
        if (putBackAnswer)
            return putBackAnswer;
        if (view.allPreselected < 0)
            return std::nullopt;
        return PutBackAnswer{false, view.allPreselected};
    }
    bool ConfirmFolderPutBack(const FolderPutBackView& view) override
    {
        folderViews.push_back(view);
        return confirmFolder && view.anythingToWrite;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ShowInformation(const std::string& text) override { informations.push_back(text); }
    std::string Setting(const std::string& key) const override
    {
        const auto it = settings.find(key);
        return it == settings.end() ? "" : it->second;
    }
    void SetSetting(const std::string& key, const std::string& value) override { settings[key] = value; }

    std::optional<std::string> ChooseTableFile(const DialogStart& s) override { return Dialog(s, tableAnswer); }
    void ShowText(const TextView& view) override
    {
        text = view;
        edited = view.text;
        ++textShown;
    }
    std::string EditedText() const override { return edited; }
    void ShowTextCheck(const TextCheck& check) override { textCheck = check; }

    // The user types: the view's text becomes `now`.
    void Type(BlocksHandlers& handlers, const std::string& now)
    {
        edited = now;
        handlers.TextEdited();
    }

    void Post(std::function<void()> call) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(std::move(call));
        }
        wake.notify_one();
    }

    // Runs posted calls until the handlers are idle and nothing is queued
    // (at most ten seconds).
    void Pump(const BlocksHandlers& handlers)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            if (posted.empty() && !handlers.Busy())
                return;
            if (!wake.wait_until(lock, until, [&] { return !posted.empty(); }))
                return;
            std::function<void()> call = std::move(posted.front());
            posted.pop_front();
            lock.unlock();
            call();
        }
    }

private:
    std::optional<std::string> Dialog(const DialogStart& start, const std::optional<std::string>& answer)
    {
        dialogStarts.push_back(start);
        return answer;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted;
};

} // namespace fakewindow

#endif
