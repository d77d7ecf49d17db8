#pragma once

#include "ui/widgets/DialogViewController.h"

class TextImageButton;

// A question before a step the user may not want (quitting during a run,
// deleting a record, closing a browser), laid out as the desktop lays out its
// questions: the safe answer on the left, the step itself on the right, red
// when it destroys something. Escape or closing the window is the safe
// answer; Return takes the step only when it destroys nothing.
class QuestionDialog : public DialogViewController
{
    Q_OBJECT

public:
    enum class Act {
        Destructive, // deletes, stops or loses something: red, never the Return key's
        Proceed,     // goes on without loss: the accent colour, and Return takes it
    };

    QuestionDialog(const QString &question, const QString &detail, const QString &safeText, const QString &actText,
                   Act act = Act::Destructive, QWidget *parent = nullptr);

    // Runs the question modally; true only when the user chose actText.
    static bool ask(QWidget *parent, const QString &question, const QString &detail, const QString &safeText,
                    const QString &actText, Act act = Act::Destructive);

    TextImageButton *safeButton() const { return m_safe; }
    TextImageButton *actButton() const { return m_act; }
    Act act() const { return m_actKind; }

private:
    TextImageButton *m_safe = nullptr;
    TextImageButton *m_act = nullptr;
    Act m_actKind;
};
