#pragma once

#include "ui/widgets/DialogViewController.h"

class TextImageButton;

// A question before something that cannot be taken back (quitting during a
// run, clearing the history): the safe answer is the primary button on the
// right, the step itself the secondary one beside it. Escape or closing the
// window is the safe answer.
class QuestionDialog : public DialogViewController
{
    Q_OBJECT

public:
    QuestionDialog(const QString &question, const QString &detail, const QString &safeText, const QString &actText,
                   QWidget *parent = nullptr);

    // Runs the question modally; true only when the user chose actText.
    static bool ask(QWidget *parent, const QString &question, const QString &detail, const QString &safeText,
                    const QString &actText);

    TextImageButton *safeButton() const { return m_safe; }
    TextImageButton *actButton() const { return m_act; }

private:
    TextImageButton *m_safe = nullptr;
    TextImageButton *m_act = nullptr;
};
