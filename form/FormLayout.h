// FormLayout.h -- the window's controls as it was drawn: names, places,
// sizes, captions and tab order.  Both windows (window-qt/, window-win32/)
// build themselves from this one table, so they cannot drift apart.
//
// Places are pixels from the client area's top left; those of Pack and
// Unpack from the group box's.

#ifndef TAVOLSK_FORM_LAYOUT_H
#define TAVOLSK_FORM_LAYOUT_H

namespace form {

// The window itself.
constexpr const char* Caption = "LZSS Compressor/Decompressor";
constexpr int Left = 278;          // outer frame, screen pixels
constexpr int Top = 242;
constexpr int OuterWidth = 275;
constexpr int OuterHeight = 315;
constexpr const char* FontFace = "MS Sans Serif";
constexpr int FontPixels = 11;     // height -11: 8 points at 96 dots per inch

// Every control the handlers speak of.
enum class Control { GroupBox1, Pack, Unpack, Label1, Edit1, Label2, Edit2, Label3, Edit3,
                     OpenP, OpenB, SaveP, SaveB, Button1 };

enum class Kind { GroupBox, RadioButton, Label, Edit, ReadOnlyEdit, SpeedButton, Button };

struct ControlLayout {
    Control control;
    const char* name;         // the designer's name, also the object name
    Kind kind;
    bool inGroupBox;          // placed inside GroupBox1
    int x, y, width, height;
    const char* text;         // caption or initial text (UTF-8)
    const char* accessibleName; // for controls without a caption (also their tooltip), or nullptr
};

// In creation order.  Tab order is TabOrder below.
constexpr ControlLayout Controls[] = {
    {Control::GroupBox1, "GroupBox1", Kind::GroupBox, false, 40, 16, 185, 73, "Выбор действия", nullptr},
    {Control::Pack, "Pack", Kind::RadioButton, true, 16, 16, 113, 17, "Упаковать", nullptr},
    {Control::Unpack, "Unpack", Kind::RadioButton, true, 16, 48, 113, 17, "Распаковать", nullptr},
    {Control::Label1, "Label1", Kind::Label, false, 0, 107, 118, 13, "Номер сжатого блока::", nullptr},
    {Control::Edit1, "Edit1", Kind::Edit, false, 120, 104, 105, 21, "71", nullptr},
    {Control::Label2, "Label2", Kind::Label, false, 0, 128, 108, 13, "Адрес начала  блока:", nullptr},
    {Control::Edit2, "Edit2", Kind::ReadOnlyEdit, false, 120, 128, 105, 21, "", nullptr},
    {Control::Label3, "Label3", Kind::Label, false, 0, 152, 100, 13, "Адрес конца блока:", nullptr},
    {Control::Edit3, "Edit3", Kind::ReadOnlyEdit, false, 120, 152, 105, 21, "", nullptr},
    {Control::OpenP, "OpenP", Kind::Edit, false, 40, 184, 153, 21, "", "Исходный файл"},
    {Control::OpenB, "OpenB", Kind::SpeedButton, false, 200, 184, 23, 22, "", "Выбрать исходный файл"},
    {Control::SaveP, "SaveP", Kind::Edit, false, 40, 216, 153, 21, "", "Файл результата"},
    {Control::SaveB, "SaveB", Kind::SpeedButton, false, 200, 216, 23, 22, "", "Выбрать файл результата"},
    {Control::Button1, "Button1", Kind::Button, false, 40, 248, 185, 25, "Упаковать", nullptr},
};

// The order Tab walks: the action first, so that the window opens on its
// button and Enter or Space does the chosen action at once; then the two
// paths, which change from one block to the next; then the mode and the
// block number; the two addresses last, read-only, there to be copied.
// Speed buttons and labels take no focus.
constexpr Control TabOrder[] = {Control::Button1, Control::OpenP, Control::SaveP, Control::Pack,
                                Control::Unpack,  Control::Edit1, Control::Edit2, Control::Edit3};

// The control that has the focus at start.
constexpr Control FirstFocus = Control::Button1;

// Each label names the field to its right (Alt+letter and screen readers).
struct Buddy {
    Control label, field;
};
constexpr Buddy Buddies[] = {{Control::Label1, Control::Edit1},
                             {Control::Label2, Control::Edit2},
                             {Control::Label3, Control::Edit3}};

inline const ControlLayout& LayoutOf(Control control)
{
    for (const ControlLayout& layout : Controls)
        if (layout.control == control)
            return layout;
    return Controls[0];   // unreachable: every control is in the table
}

} // namespace form

#endif
