// BlocksActions.h -- the block window's actions: what each is called, its
// key and its tip, where the menus and the toolbar show it, and when it
// may be used.
//
// Both windows (Qt and Win32) build their menu bar, toolbar and keys from
// this one table and ask ActionEnabled what to grey out, so that the two
// can never drift apart in a word, a key or a rule.  Texts are UTF-8; a
// key is described without any toolkit's types, each window maps it onto
// its own.

#ifndef TAVOLSK_BLOCKS_ACTIONS_H
#define TAVOLSK_BLOCKS_ACTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace blocks {

// In the order of the Win32 window's command ids (OpenCommand + action),
// which programs driving that window rely on: append, never reorder.
enum class Action {
    Open,
    Unpack,
    UnpackAll,
    PutBack,
    PutBackFolder,
    Undo,
    Quit,
    Cancel,         // the work under way; the status bar's button and Esc
    MakePatch,      // from IMAGE.orig to the image, for a release
    ApplyPatch,
    ChooseTable,    // the game's character table, for the «Текст» page
    WriteText,      // the «Текст» page's text into the image
    RecentImages,   // the submenu of the last images
};
constexpr int ActionCount = static_cast<int>(Action::RecentImages) + 1;

// A key: a letter 'A'..'Z' or Escape, with Ctrl and Shift as given.
constexpr char EscapeKey = '\x1b';
struct Shortcut {
    bool control = false;
    bool shift = false;
    char key = 0;   // 0: the action has no key
};

struct ActionText {
    Action action;
    const char* caption;   // in the menu, with its mnemonic ("&Открыть образ…")
    Shortcut shortcut;
    const char* tip;       // the toolbar's tip and the status bar's word; null for none
};

const ActionText& TextOf(Action action);

// "Ctrl+Shift+E", "Esc"; "" for no key.  As the menus show it beside the
// caption and the tips after their words.
std::string ShortcutName(const Shortcut& shortcut);

// The caption without its mnemonic's & ("&&" stays one &): a toolbar
// button's text.
std::string WithoutMnemonic(const char* caption);

// A menu of the menu bar; an entry without an action is a separator.
using MenuEntry = std::optional<Action>;
struct Menu {
    const char* caption;
    std::vector<MenuEntry> entries;
};
const std::vector<Menu>& MenuBar();

// The toolbar's buttons, left to right.
const std::vector<Action>& ToolBarActions();

// What the window last heard: SetState's words (BlocksControls.h), the
// «Текст» page's check (TextCheck::writable) and whether there are last
// images to offer.
struct BlocksState {
    bool imageOpen = false;
    bool selection = false;
    bool undoable = false;
    bool busy = false;
    bool cancellable = false;
    bool textWritable = false;
    bool recentImages = false;
};

// Whether the action may be used now: nothing starts while work runs,
// and cancelling is there only while cancellable work runs.
bool ActionEnabled(Action action, const BlocksState& state);

} // namespace blocks

#endif
