// Win32Driving.h -- driving a Windows program from outside, as a user's
// tools would: starting and stopping it, finding its windows and dialogs,
// reading their texts, sending messages that wait for the program, and
// answering each dialog it opens while it is open.  The windows are
// another process's: every message goes with a timeout, so that a program
// that hangs fails the test instead of stopping it.

#ifndef TAVOLSK_WIN32_DRIVING_H
#define TAVOLSK_WIN32_DRIVING_H

#include "RunProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace win32driving {

constexpr DWORD Patience = 20000;   // milliseconds a window may take for one action

// Sends a message and waits for its answer, at most Patience; 0 if none came.
inline LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, Patience, &result);
    return static_cast<LRESULT>(result);
}

// A window's text, asked of its own thread (the window is another
// process's).
inline std::wstring WideTextOf(HWND window)
{
    wchar_t text[4096] = {};
    const LRESULT got = Send(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return std::wstring(text, static_cast<std::size_t>(got));
}

inline std::string TextOf(HWND window) { return testfiles::Utf8Of(WideTextOf(window)); }

inline std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

inline std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible dialogs (message boxes, file dialogs, a window's own) of a
// process, the newest first as Windows lists them.
inline std::vector<HWND> DialogsOf(DWORD process)
{
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && ::IsWindowVisible(window) && ClassOf(window) == L"#32770")
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Whether the process has a dialog at all, shown or not: one still being
// made is not shown yet, and one answered is hidden until its thread has
// come out of it, which under Wine can take seconds.  Either way the
// thread is still in it.
inline bool AnyDialogOf(DWORD process)
{
    struct Search {
        DWORD process;
        bool found;
    } search{process, false};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            s->found = owner == s->process && ClassOf(window) == L"#32770";
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The file name field of a file dialog, null for any other dialog: the
// edit field inside the name box cmb13 (0x47C), or the older edt1 (0x480).
inline HWND FileNameField(HWND dialog)
{
    for (HWND child : Children(dialog)) {
        const int id = ::GetDlgCtrlID(child);
        if (ClassOf(child) == L"Edit" && (id == 0x47C || id == 0x480 || ::GetDlgCtrlID(::GetParent(child)) == 0x47C))
            return child;
    }
    return nullptr;
}

// Starts the program beside the running test with these arguments; false
// if it could not be started.
inline bool StartProgram(const std::string& program, const std::vector<std::filesystem::path>& arguments,
                         PROCESS_INFORMATION& started)
{
    std::wstring line = testfiles::Quoted(testfiles::Beside(program));
    for (const std::filesystem::path& argument : arguments)
        line += L" " + testfiles::Quoted(argument.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &started) != FALSE;
}

// The program's visible top window of this class, once it is up (about
// twenty seconds at most); null if it did not come up.
inline HWND ShownWindow(const PROCESS_INFORMATION& program, const wchar_t* windowClass)
{
    ::WaitForInputIdle(program.hProcess, Patience);
    HWND shown = nullptr;
    for (int tries = 0; tries < 400 && !shown; ++tries) {
        HWND window = nullptr;
        while ((window = ::FindWindowExW(nullptr, window, windowClass, nullptr)) != nullptr) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == program.dwProcessId && ::IsWindowVisible(window))
                shown = window;
        }
        if (!shown)
            ::Sleep(50);
    }
    return shown;
}

// Closes the program as a user would, its open dialogs first (a modal
// box would keep WM_CLOSE from the window), and terminates it if it is
// not gone within `wait` milliseconds.  Its exit code; the handles are
// closed and program emptied.
inline DWORD StopProgram(PROCESS_INFORMATION& program, HWND window, DWORD wait)
{
    for (HWND dialog : DialogsOf(program.dwProcessId))
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (window)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(program.hProcess, wait) != WAIT_OBJECT_0)
        ::TerminateProcess(program.hProcess, 1);
    DWORD status = 0;
    ::GetExitCodeProcess(program.hProcess, &status);
    ::CloseHandle(program.hThread);
    ::CloseHandle(program.hProcess);
    program = {};
    return status;
}

// Presses a dialog's button as a click would.
inline void Press(HWND dialog, int id) { ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// What to do with each dialog that opens, in order.
using Answer = std::function<void(HWND dialog)>;

inline Answer ChooseFile(const std::filesystem::path& path)
{
    return [path](HWND dialog) {
        HWND field = FileNameField(dialog);
        ASSERT_NE(field, nullptr) << "no file name field in the dialog";
        const std::wstring name = path.wstring();
        Send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        Press(dialog, IDOK);
    };
}

inline Answer Cancel() { return [](HWND dialog) { Press(dialog, IDCANCEL); }; }

inline Answer PressButton(int id) { return [id](HWND dialog) { Press(dialog, id); }; }

// What Answering does with a dialog it has answered that is open and
// enabled again while no new one is: the save dialog comes back to the
// top after its overwrite question and wants the next answer.  The trap:
// a dialog still closing after its answer is found enabled too, and with
// AnswerAgainWhenBackOnTop gets the next answer as well.
enum class AnsweredDialogs { AnswerAgainWhenBackOnTop, AnswerOnce };

// Answers the dialogs the process opens until finished(dialogs answered
// so far) says the action is over, or four times Patience has passed:
// each with the next answer, those beyond the answers closed, a file
// dialog with Cancel, any other with OK (Cancel if it has no OK).
// read(dialog) tells what each one but the file dialogs showed; what it
// told of them all, in order.
template <class Read>
auto Answering(DWORD process, std::vector<Answer>& answers, Read read, AnsweredDialogs again,
               const std::function<bool(std::size_t)>& finished) -> std::vector<decltype(read(HWND{}))>
{
    std::vector<decltype(read(HWND{}))> seen;
    std::vector<HWND> answered;
    std::size_t next = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * Patience);
    while (!finished(next) && std::chrono::steady_clock::now() < until) {
        const std::vector<HWND> open = DialogsOf(process);
        // The newest dialog not answered yet.
        HWND dialog = nullptr;
        for (HWND d : open)
            if (std::find(answered.begin(), answered.end(), d) == answered.end() && ::IsWindowEnabled(d)) {
                dialog = d;
                break;
            }
        if (!dialog) {
            answered.erase(std::remove_if(answered.begin(), answered.end(),
                                          [](HWND d) { return !::IsWindow(d) || !::IsWindowVisible(d); }),
                           answered.end());
            // A dialog that comes back to the top after another (the save
            // dialog after its overwrite question) is the one below it,
            // answered before.
            if (again == AnsweredDialogs::AnswerAgainWhenBackOnTop)
                for (HWND d : open)
                    if (::IsWindowEnabled(d))
                        answered.erase(std::remove(answered.begin(), answered.end(), d), answered.end());
            ::Sleep(20);
            continue;
        }
        ::Sleep(100);   // let it finish drawing itself
        const bool fileDialog = FileNameField(dialog) != nullptr;
        if (!fileDialog)
            seen.push_back(read(dialog));
        answered.push_back(dialog);
        if (next < answers.size())
            answers[next](dialog);
        else
            Press(dialog, fileDialog ? IDCANCEL : (::GetDlgItem(dialog, IDOK) ? IDOK : IDCANCEL));
        ++next;
    }
    return seen;
}

// Sends one message on a thread of its own and, until the program has
// handled it, answers the dialogs it opens (see Answering).  A program
// that goes on with the action after the message (work on a thread of its
// own, its dialogs opened when that ends) is answered further, until
// settled(dialogs answered so far) says the action is over.
template <class Read>
auto WhileSending(DWORD process, Read read, AnsweredDialogs again, HWND target, UINT message, WPARAM wParam,
                  LPARAM lParam, std::vector<Answer> answers,
                  const std::function<bool(std::size_t)>& settled = {}) -> std::vector<decltype(read(HWND{}))>
{
    std::atomic<bool> done{false};
    std::thread sender([&] {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(target, message, wParam, lParam, SMTO_NORMAL, 4 * Patience, &ignored);
        done = true;
    });
    auto seen = Answering(process, answers, read, again,
                          [&](std::size_t answered) { return done.load() && (!settled || settled(answered)); });
    sender.join();
    return seen;
}

} // namespace win32driving

#endif
