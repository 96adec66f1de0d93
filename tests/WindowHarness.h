// WindowHarness.h -- driving the real window in tests: modal message boxes
// and file dialogs are found while they are open, read and answered the way
// a user would, with real clicks and keystrokes.

#ifndef TAVOLSK_WINDOW_HARNESS_H
#define TAVOLSK_WINDOW_HARNESS_H

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace harness {

// A message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QList<QMessageBox::StandardButton> buttons;
};

// What to do with each modal dialog that opens, in order.
using Answer = std::function<void(QWidget* dialog)>;

// Runs action; each modal dialog that opens while it runs is handed to the
// next answer.  Modal boxes beyond the answers given are read and closed
// with OK, so a test never hangs.  Returns every message box seen.
inline std::vector<SeenBox> WhileRunning(const std::function<void()>& action,
                                         std::vector<Answer> answers = {})
{
    std::vector<SeenBox> seen;
    // The dialog answered last, not to be answered again while it closes.
    // A QPointer, since the next box often lives at the very address of the
    // one before.  A dialog that comes back to the top after another one
    // (a file dialog after its overwrite question) is answered anew.
    QPointer<QWidget> handled;
    QElapsedTimer handledFor;         // since it was answered
    std::size_t next = 0;             // the next answer to use
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        if (dialog == handled) {
            // An answer that did not close its dialog would hang the test.
            if (handledFor.elapsed() > 10000) {
                ADD_FAILURE() << "a dialog stayed open after its answer: "
                              << dialog->windowTitle().toStdString();
                if (auto* open = qobject_cast<QDialog*>(dialog))
                    open->reject();
            }
            return;
        }
        handled = dialog;
        handledFor.start();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QList<QMessageBox::StandardButton> buttons;
            for (QAbstractButton* b : box->buttons())
                buttons.push_back(box->standardButton(b));
            seen.push_back({box->windowTitle(), box->text(), box->icon(), buttons});
        }
        // Answered from a fresh event, not from inside this timer's slot: an
        // answer may open a box of its own (an overwrite question), and a
        // timer is not fired again while its slot is still running.
        Answer answer = next < answers.size() ? answers[next++] : Answer([](QWidget* d) {
            if (auto* box = qobject_cast<QMessageBox*>(d))
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QTimer::singleShot(0, dialog, [answer, dialog] { answer(dialog); });
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// Answers: press a button of a message box, type a name into a file dialog
// and press Enter, or close a file dialog with Escape.
inline Answer Press(QMessageBox::StandardButton which)
{
    return [which](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QTest::mouseClick(box->button(which), Qt::LeftButton);
    };
}

// Types text into a widget key by key, Cyrillic letters included (QTest's
// own keyClicks knows only ASCII).
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

inline Answer ChooseFile(const QString& path)
{
    return [path](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->clear();
        TypeText(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

inline Answer Cancel()
{
    return [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

} // namespace harness

#endif
