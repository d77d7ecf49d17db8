#pragma once

#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

// Answers the next question dialog once it is up: act (the step asked about)
// or the safe answer. *question receives the question's text.
inline void answerQuestion(bool act, QString *question, QString *detail = nullptr)
{
    QTimer::singleShot(10, [act, question, detail] {
        QuestionDialog *q = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !q)
                q = top->findChild<QuestionDialog *>();
        }
        if (!q) {
            answerQuestion(act, question, detail);
            return;
        }
        // The first label is the question itself.
        const QList<QLabel *> labels = q->findChildren<QLabel *>();
        bool first = true;
        for (QLabel *l : labels) {
            if (l->text().isEmpty())
                continue;
            if (first)
                *question = l->text();
            // The labels after it explain the question.
            else if (detail)
                *detail += l->text();
            first = false;
        }
        QTest::mouseClick(act ? q->actButton() : q->safeButton(), Qt::LeftButton);
    });
}
