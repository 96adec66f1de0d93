// The block window's table of actions and its enabling rule, which both
// windows build their menus and greying from.

#include "BlocksActions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace blocks;

// Table order is checked by casting each index back to an Action and requiring TextOf to return
// that same action, so a row out of place or an added enum value without a row fails here.
TEST(BlocksActions, TheTableIsInActionOrderAndEveryKeyIsOnce)
{
    // TextOf indexes the table, and the Win32 command ids follow it.
    std::set<std::string> keys;
    for (int i = 0; i < ActionCount; ++i) {
        const ActionText& text = TextOf(static_cast<Action>(i));
        EXPECT_EQ(static_cast<int>(text.action), i) << text.caption;
        const std::string key = ShortcutName(text.shortcut);
        // An empty name means the action has no shortcut (MakePatch gives ""), so only actions
        // that have a key must differ; any number may have none.
        if (!key.empty()) {
            EXPECT_TRUE(keys.insert(key).second) << key << " twice";
        }
    }
}

TEST(BlocksActions, KeysAndToolbarTextsAreSpelledAsShown)
{
    EXPECT_EQ(ShortcutName(TextOf(Action::UnpackAll).shortcut), "Ctrl+Shift+E");
    EXPECT_EQ(ShortcutName(TextOf(Action::Open).shortcut), "Ctrl+O");
    EXPECT_EQ(ShortcutName(TextOf(Action::Cancel).shortcut), "Esc");
    EXPECT_EQ(ShortcutName(TextOf(Action::MakePatch).shortcut), "");
    // WithoutMnemonic drops a single & and turns && into one literal &, as the second case shows.
    EXPECT_EQ(WithoutMnemonic("Заменить из &папки…"), "Заменить из папки…");
    EXPECT_EQ(WithoutMnemonic("A && &B"), "A & B");
}

TEST(BlocksActions, EveryMenuActionIsInTheMenuBarOnce)
{
    // A multiset keeps duplicates, so an action listed in two menus counts 2 and fails the check
    // below; entries that hold no action are skipped.
    std::multiset<Action> listed;
    for (const Menu& menu : MenuBar())
        for (const MenuEntry& entry : menu.entries)
            if (entry)
                listed.insert(*entry);
    for (int i = 0; i < ActionCount; ++i) {
        const Action action = static_cast<Action>(i);
        // Cancel is reached only by its key (Esc) and belongs to no menu; every other action
        // appears exactly once.
        EXPECT_EQ(listed.count(action), action == Action::Cancel ? 0u : 1u) << TextOf(action).caption;
    }
}

TEST(BlocksActions, WhatMayBeUsedInEachState)
{
    // Each state adds to the one before it: idle, then an open image, then every flag, then busy,
    // then busy and cancellable.
    BlocksState idle;
    BlocksState open;
    open.imageOpen = true;
    BlocksState everything = open;
    everything.selection = everything.undoable = everything.textWritable = everything.recentImages = true;
    BlocksState busy = everything;
    busy.busy = true;
    BlocksState cancellable = busy;
    cancellable.cancellable = true;
    BlocksState stillCancellable = everything;   // cancellable means nothing without work
    stillCancellable.cancellable = true;

    struct Case {
        Action action;
        bool idle, open, everything, busy, cancellable, stillCancellable;
    };
    // The row for Open, traced: enabled idle, open and with everything; off while busy; on again
    // in stillCancellable, since there busy is false. Cancel is on only when busy and cancellable
    // are both set; Quit is on in all six.
    const Case cases[] = {
        {Action::Open, true, true, true, false, false, true},
        {Action::RecentImages, false, false, true, false, false, true},
        {Action::Unpack, false, false, true, false, false, true},
        {Action::PutBack, false, false, true, false, false, true},
        {Action::UnpackAll, false, true, true, false, false, true},
        {Action::PutBackFolder, false, true, true, false, false, true},
        {Action::MakePatch, false, true, true, false, false, true},
        {Action::ApplyPatch, false, true, true, false, false, true},
        {Action::ChooseTable, false, true, true, false, false, true},
        {Action::Undo, false, false, true, false, false, true},
        {Action::WriteText, false, false, true, false, false, true},
        {Action::Quit, true, true, true, true, true, true},
        {Action::Cancel, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TextOf(c.action).caption);
        EXPECT_EQ(ActionEnabled(c.action, idle), c.idle);
        EXPECT_EQ(ActionEnabled(c.action, open), c.open);
        EXPECT_EQ(ActionEnabled(c.action, everything), c.everything);
        EXPECT_EQ(ActionEnabled(c.action, busy), c.busy);
        EXPECT_EQ(ActionEnabled(c.action, cancellable), c.cancellable);
        EXPECT_EQ(ActionEnabled(c.action, stillCancellable), c.stillCancellable);
    }
}

} // namespace
