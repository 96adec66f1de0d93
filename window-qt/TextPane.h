// TextPane.h -- the block window's "Текст" view: the selected block's text
// through the game's character table, edited by the translator, with the
// room the block would take and the button that writes it into the image.
//
// Only shows what the handlers decide (blocks::TextView, TextCheck) and
// tells them of each edit; it words nothing of its own.

#ifndef TAVOLSK_TEXT_PANE_H
#define TAVOLSK_TEXT_PANE_H

#include "BlocksControls.h"

#include <QWidget>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class TextPane : public QWidget {
    Q_OBJECT

public:
    explicit TextPane(QWidget* parent = nullptr);

    void Show(const blocks::TextView& view);
    void ShowCheck(const blocks::TextCheck& check);
    // The text as the user left it (UTF-8, "\n" between lines).
    std::string Text() const;
    // Work runs off the window's thread: nothing may be written meanwhile.
    void SetBusy(bool busy);
    bool Writable() const { return writable && !busy; }

    QLabel* TableLabel;
    QStackedWidget* Stack;
    QLabel* Note;              // instead of the text: what to do to see one
    QPlainTextEdit* Editor;
    QLabel* Room;
    QPushButton* WriteButton;

signals:
    void Edited();             // the user changed the text
    void WriteRequested();     // "Записать в образ"
    void WritableChanged();

private:
    void UpdateButton();

    bool showing = false;      // the text is being replaced, not edited
    bool writable = false;
    bool busy = false;
};

#endif
