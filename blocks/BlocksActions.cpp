// BlocksActions.cpp -- the block window's table of actions and the rule
// for enabling them.
//
// The table is in Action's order, so that TextOf is an index; a test
// holds it to that.

#include "BlocksActions.h"

namespace blocks {

namespace {

// Each shortcut built here holds Ctrl, with or without Shift; a key of 0 (NoKey) means no key at
// all.
constexpr Shortcut Ctrl(char key) { return {true, false, key}; }
constexpr Shortcut CtrlShift(char key) { return {true, true, key}; }
constexpr Shortcut NoKey{};

// Indexed by the Action's value, so each row must sit at its action's position: Action::Cancel is
// 7, so Actions[7] must be Cancel's row, or TextOf returns another action's words.
const ActionText Actions[ActionCount] = {
    {Action::Open, "&Открыть образ…", Ctrl('O'), "Открыть образ игры"},
    {Action::Unpack, "&Распаковать…", Ctrl('E'), "Распаковать выбранные блоки в файл или в папку"},
    {Action::UnpackAll, "Распаковать &все…", CtrlShift('E'), "Распаковать все блоки образа в папку"},
    {Action::PutBack, "&Заменить…", Ctrl('R'), "Записать в образ изменённый файл вместо выбранного блока"},
    {Action::PutBackFolder, "Заменить из &папки…", CtrlShift('R'),
     "Записать в образ все изменённые файлы NNN.bin из папки"},
    {Action::Undo, "Вернуть &прежний образ", Ctrl('Z'), "Вернуть образ из резервной копии ОБРАЗ.bak"},
    {Action::Quit, "В&ыход", Ctrl('Q'), "Закрыть окно"},
    // The cancel button's own words and tip stay each window's: it is a
    // button beside the progress, not a menu entry.
    {Action::Cancel, "Отменить", {false, false, EscapeKey}, nullptr},
    {Action::MakePatch, "Создать &патч…", NoKey, "Патч BPS от исходного образа (ОБРАЗ.orig) к этому: его и публикуют"},
    {Action::ApplyPatch, "Применить п&атч…", NoKey, "Проверить патч BPS или IPS и применить его к этому образу"},
    {Action::ChooseTable, "&Таблица символов…", Ctrl('T'),
     "Выбрать таблицу символов игры: по ней текст блока виден и меняется"},
    {Action::WriteText, "Записать &текст в образ", Ctrl('S'),
     "Записать текст из вкладки «Текст» в образ на место блока"},
    {Action::RecentImages, "П&оследние образы", NoKey, nullptr},
};

} // namespace

// A plain index with no search or check, which holds only for the enum's own values.
const ActionText& TextOf(Action action) { return Actions[static_cast<int>(action)]; }

std::string ShortcutName(const Shortcut& shortcut)
{
    // No key gives an empty name even if control or shift is set.
    if (shortcut.key == 0)
        return {};
    std::string name;
    if (shortcut.control)
        name += "Ctrl+";
    if (shortcut.shift)
        name += "Shift+";
    // Escape is spelled "Esc"; any other key is appended as its character, so {true, true, 'E'}
    // gives "Ctrl+Shift+E".
    if (shortcut.key == EscapeKey)
        name += "Esc";
    else
        name += shortcut.key;
    return name;
}

std::string WithoutMnemonic(const char* caption)
{
    // Byte by byte is safe in UTF-8: '&' never occurs inside a sequence.
    std::string plain;
    // For "&&", the first '&' is skipped and the second appended; a lone '&' is dropped. So "A&&B"
    // gives "A&B" and "&Выход" gives "Выход". Reading c[1] stays inside the string because *c is
    // not the terminator.
    for (const char* c = caption; *c; ++c) {
        if (*c == '&' && c[1] == '&')
            ++c;
        else if (*c == '&')
            continue;
        plain += *c;
    }
    return plain;
}

const std::vector<Menu>& MenuBar()
{
    // Built once, on the first call; each std::nullopt is a separator between groups.
    static const std::vector<Menu> bar = {
        {"&Файл",
         {Action::Open, Action::RecentImages, std::nullopt, Action::ChooseTable, std::nullopt, Action::MakePatch,
          Action::ApplyPatch, std::nullopt, Action::Quit}},
        {"&Блоки",
         {Action::Unpack, Action::UnpackAll, std::nullopt, Action::PutBack, Action::PutBackFolder, Action::WriteText,
          Action::Undo}},
    };
    return bar;
}

const std::vector<Action>& ToolBarActions()
{
    static const std::vector<Action> buttons = {Action::Open,    Action::Unpack,        Action::UnpackAll,
                                                Action::PutBack, Action::PutBackFolder, Action::Undo};
    return buttons;
}

bool ActionEnabled(Action action, const BlocksState& state)
{
    // Quit and Cancel are decided before the busy check: Quit is always on, and Cancel is on only
    // while cancellable work runs.
    switch (action) {
    case Action::Quit: return true;
    case Action::Cancel: return state.busy && state.cancellable;
    default: break;
    }
    // While work runs, every other action is greyed, whatever the rest of the state says.
    if (state.busy)
        return false;
    switch (action) {
    case Action::Open: return true;
    case Action::RecentImages: return state.recentImages;
    case Action::Unpack:
    case Action::PutBack: return state.selection;
    case Action::Undo: return state.undoable;
    case Action::WriteText: return state.textWritable;
    case Action::UnpackAll:
    case Action::PutBackFolder:
    case Action::MakePatch:
    case Action::ApplyPatch:
    case Action::ChooseTable: return state.imageOpen;
    // Named so that the switch covers every enumerator; both were already answered above.
    case Action::Quit:
    case Action::Cancel: break;
    }
    return false;
}

} // namespace blocks
