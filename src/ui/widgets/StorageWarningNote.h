#pragma once

#include <QString>

class QLabel;
class QWidget;

// The note a confirmation dialog shows, above its buttons, when what the user
// chose lives where overwriting cannot reach every copy (copy-on-write file
// systems, flash). It never blocks: the dialog only grows to make room.
class StorageWarningNote
{
public:
    // The note's icon and text become children of dialog, the text's top-left
    // corner at (x + 28, y), width wide.
    StorageWarningNote(QWidget *dialog, int x, int y, int width);

    // Shows text, paragraphs kept apart, or hides the note when text is
    // empty. The height the note now takes; 0 when hidden.
    int setWarning(const QString &text);
    QLabel *label() const { return m_text; }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    int m_y = 0;
};
