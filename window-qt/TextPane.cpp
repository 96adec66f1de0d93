// TextPane.cpp -- the "Текст" view's widgets.

#include "Plural.h"
#include "TextPane.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The editor's text with every line's end as "\n".  Not toPlainText():
// it turns a non-breaking space into a plain one, and a table that has
// both would silently write the wrong code.  The raw text keeps every
// character; its paragraph separators (Enter) and line separators
// (Shift+Enter) are each one character, as "\n" is, so positions agree.
QString RawText(const QPlainTextEdit* editor)
{
    QString text = editor->document()->toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return text;
}

} // namespace

TextPane::TextPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("TextPane");
    auto* layout = new QVBoxLayout(this);
    TableLabel = new QLabel;
    TableLabel->setAccessibleName(QString::fromUtf8("Таблица символов"));
    Note = new QLabel;
    Note->setObjectName("Note");
    Note->setWordWrap(true);
    Note->setAlignment(Qt::AlignCenter);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Editor = new QPlainTextEdit;
    Editor->setObjectName("TextEditor");
    Editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    Editor->setAccessibleName(QString::fromUtf8("Текст блока по таблице символов"));
    Editor->setToolTip(QString::fromUtf8("Текст выбранного блока; правьте его и запишите в образ"));
    Stack = new QStackedWidget;
    Stack->addWidget(Note);
    Stack->addWidget(Editor);
    Room = new QLabel;
    Room->setObjectName("Room");
    Room->setWordWrap(true);
    Room->setAccessibleName(QString::fromUtf8("Место для блока"));
    Room->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    WriteButton = new QPushButton(QString::fromUtf8("Записать в образ"));
    WriteButton->setAccessibleName(QString::fromUtf8("Записать текст в образ"));
    WriteButton->setToolTip(QString::fromUtf8("Записать текст в образ на место блока (Ctrl+S)"));
    WriteButton->setEnabled(false);
    // Room for the longest of its lines, so that the editor above does not
    // jump up and down as the words change with each key.
    Room->setMinimumHeight(3 * Room->fontMetrics().lineSpacing());
    Room->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(WriteButton);
    layout->addWidget(TableLabel);
    layout->addWidget(Stack, 1);
    layout->addWidget(Room);
    layout->addLayout(row);

    connect(Editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing)
            emit Edited();
    });
    connect(WriteButton, &QPushButton::clicked, this, &TextPane::WriteRequested);
}

void TextPane::Show(const blocks::TextView& view)
{
    TableLabel->setText(view.table.empty() ? QString::fromUtf8("Таблица символов не выбрана") : Q(view.table));
    Note->setText(Q(view.note));
    showing = true;
    Editor->setPlainText(view.editable ? Q(view.text) : QString());
    showing = false;
    Editor->setExtraSelections({});
    Stack->setCurrentWidget(view.editable ? static_cast<QWidget*>(Editor) : Note);
}

void TextPane::ShowCheck(const blocks::TextCheck& check)
{
    Room->setText(Q(KeepCountsWithNouns(check.room)));
    // The words say it; the colour only makes it seen at a glance.
    Room->setStyleSheet(check.lacking ? "color: #a00000;" : "");
    // Where each line starts in the editor's positions.
    const QString text = RawText(Editor);
    std::vector<int> lineStarts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n'))
            lineStarts.push_back(i + 1);
    QList<QTextEdit::ExtraSelection> marks;
    for (const blocks::TextMark& mark : check.marks) {
        if (mark.line < 1 || mark.line > static_cast<int>(lineStarts.size()))
            continue;
        const int from = lineStarts[static_cast<std::size_t>(mark.line - 1)] + mark.column - 1;
        if (from < 0 || from + mark.length > text.size())
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(Editor->document());
        selection.cursor.setPosition(from);
        selection.cursor.setPosition(from + mark.length, QTextCursor::KeepAnchor);
        // A wavy red line, and a tint so that a mark on a blank shows too.
        selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        selection.format.setUnderlineColor(QColor(0xD0, 0x00, 0x00));
        selection.format.setBackground(QColor(0xFF, 0xD8, 0xD8));
        marks.push_back(selection);
    }
    Editor->setExtraSelections(marks);
    writable = check.writable;
    UpdateButton();
}

std::string TextPane::Text() const { return RawText(Editor).toStdString(); }

void TextPane::SetBusy(bool working)
{
    busy = working;
    UpdateButton();
}

void TextPane::UpdateButton()
{
    const bool enabled = Writable();
    if (WriteButton->isEnabled() == enabled)
        return;
    WriteButton->setEnabled(enabled);
    emit WritableChanged();
}
