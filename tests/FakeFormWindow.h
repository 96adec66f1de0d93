// FakeFormWindow.h -- the main window's handlers through a window made of
// plain values: texts and checks are values that start as the window is
// drawn, what the user would answer each file dialog is set beforehand,
// and every box shown is recorded.  User actions run the handler the real
// windows connect to them, after doing to the controls what a click or a
// keystroke does there.

#ifndef TAVOLSK_FAKE_FORM_WINDOW_H
#define TAVOLSK_FAKE_FORM_WINDOW_H

#include "Form1Handlers.h"
#include "FormControls.h"
#include "FormLayout.h"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fakeform {

using form::Control;

// A box as the handlers chose it: which of the three kinds, and its text.
struct Box {
    enum Kind { Information, Message, Error } kind;
    std::string text;
};

inline bool operator==(const Box& a, const Box& b) { return a.kind == b.kind && a.text == b.text; }

inline void PrintTo(const Box& box, std::ostream* out)
{
    static const char* const kinds[] = {"information", "message", "error"};
    *out << kinds[box.kind] << " «" << box.text << "»";
}

class FakeFormWindow : public form::FormControls {
public:
    // Shown.
    std::map<Control, std::string> texts;
    std::map<Control, bool> checked;
    std::vector<Box> boxes;                                    // every box, in order
    std::vector<form::DialogStart> openStarts, saveStarts;     // each dialog as it was asked to open

    // Answered: the name each file dialog returns; nullopt cancels it.
    std::optional<std::string> openAnswer, saveAnswer;

    FakeFormWindow()
    {
        for (const form::ControlLayout& layout : form::Controls)
            texts[layout.control] = layout.text;
        checked[Control::Pack] = true;
        checked[Control::Unpack] = false;
    }

    // Not copyable: the handlers hold on to this window.
    FakeFormWindow(const FakeFormWindow&) = delete;
    FakeFormWindow& operator=(const FakeFormWindow&) = delete;

    form::Form1Handlers handlers{*this};

    // A click on a control; the boxes it brought up.  A radio button is
    // checked and its partner unchecked before its handler runs, as an
    // automatic radio button does.
    std::vector<Box> Click(Control control)
    {
        return During([&] {
            switch (control) {
            case Control::Pack:
            case Control::Unpack:
                checked[Control::Pack] = control == Control::Pack;
                checked[Control::Unpack] = control == Control::Unpack;
                control == Control::Pack ? handlers.PackClick() : handlers.UnpackClick();
                break;
            case Control::OpenB: handlers.OpenBClick(); break;
            case Control::SaveB: handlers.SaveBClick(); break;
            case Control::Button1: handlers.Button1Click(); break;
            default: break;
            }
        });
    }

    // The field's text replaced at once, as a paste over all of it does.
    std::vector<Box> Type(Control field, const std::string& text)
    {
        return During([&] { SetText(field, text); });
    }

    // Keys typed at the end of a field: one change for each.  One byte is
    // one key, so only ASCII: a Cyrillic letter would arrive half typed.
    std::vector<Box> TypeAtEnd(Control field, const std::string& keys)
    {
        return During([&] {
            for (char key : keys)
                SetText(field, texts[field] + key);
        });
    }

    // Backspace at the end of a field.
    std::vector<Box> DeleteLast(Control field)
    {
        return During([&] {
            std::string text = texts[field];
            if (!text.empty())
                text.pop_back();
            SetText(field, text);
        });
    }

    // FormControls.
    std::string Text(Control control) const override { return texts.at(control); }
    void SetText(Control control, const std::string& text) override
    {
        texts[control] = text;
        // Both windows run Edit1's change handler on every change of its
        // text, the handlers' own changes included; the limit check relies
        // on it.
        if (control == Control::Edit1)
            handlers.Edit1Change();
    }
    std::string PathIn(Control field) const override { return texts.at(field); }
    bool Checked(Control radioButton) const override { return checked.at(radioButton); }
    void SetChecked(Control radioButton, bool value) override { checked[radioButton] = value; }
    std::optional<std::string> RunOpenDlg(const form::DialogStart& start) override
    {
        openStarts.push_back(start);
        return openAnswer;
    }
    std::optional<std::string> RunSaveDlg(const form::DialogStart& start) override
    {
        saveStarts.push_back(start);
        return saveAnswer;
    }
    void ShowInformation(const std::string& text) override { boxes.push_back({Box::Information, text}); }
    void ShowMessage(const std::string& text) override { boxes.push_back({Box::Message, text}); }
    void ReportError(const std::string& text) override { boxes.push_back({Box::Error, text}); }

private:
    template <class Action>
    std::vector<Box> During(Action&& action)
    {
        const std::size_t before = boxes.size();
        action();
        return std::vector<Box>(boxes.begin() + static_cast<std::ptrdiff_t>(before), boxes.end());
    }
};

} // namespace fakeform

#endif
