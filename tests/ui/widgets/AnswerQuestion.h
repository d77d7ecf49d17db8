#pragma once

#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

// Answers the next question dialog once it is up: act (the step asked about)
// or the safe answer. *question receives the question's text.
inline void answerQuestion(bool act, QString *question)
{
    QTimer::singleShot(10, [act, question] {
        QuestionDialog *q = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !q)
                q = top->findChild<QuestionDialog *>();
        }
        if (!q) {
            answerQuestion(act, question);
            return;
        }
        // The first label is the question itself.
        const QList<QLabel *> labels = q->findChildren<QLabel *>();
        for (QLabel *l : labels) {
            if (!l->text().isEmpty()) {
                *question = l->text();
                break;
            }
        }
        QTest::mouseClick(act ? q->actButton() : q->safeButton(), Qt::LeftButton);
    });
}
