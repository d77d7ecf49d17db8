#pragma once

#include "DialogHelpers.h"

#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QTest>

// Answers the next question dialog once it is up: act (the step asked about)
// or the safe answer. *question receives the question's text.
inline void answerQuestion(bool act, QString *question, QString *detail = nullptr)
{
    DialogHelpers::whenDialogOpens<QuestionDialog>([act, question, detail](QuestionDialog *q) {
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
