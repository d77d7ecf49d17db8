/*
 * Builds the warning shown while an erase runs and turns the user's choice into a bool. Both
 * buttons merely close the dialog; askToQuit adds a second handler to the quit button that records
 * the answer, then reads it once the modal run returns.
 */
#include "ui/main/RunningTaskQuestion.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>

RunningTaskQuestion::RunningTaskQuestion(QWidget *parent)
    : DialogViewController(parent)
{
    setObjectName(QStringLiteral("RunningTaskQuestion"));
    resize(420, 200);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(40, 40), devicePixelRatioF()));
    icon->setGeometry(30, 30, 40, 40);
    DialogKit::label(this, QStringLiteral("擦除正在进行，现在退出会留下未擦除完的文件。"), Fonts::regular(14),
                     QRect(86, 28, 304, 48), 1.0, true);
    DialogKit::label(this, QStringLiteral("选择“退出”会先停止擦除并记录结果。"), Fonts::light(12),
                     QRect(86, 82, 304, 20), 0.6);

    // The safe choice is the one a stray Return or Escape lands on.
    m_quit = DialogKit::secondaryButton(this, QStringLiteral("退出"), QRect(150, 136, 112, 34));
    m_quit->setObjectName(QStringLiteral("quitButton"));
    connect(m_quit, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    // The right edge is 278 + 112 = 390, in line with the text's 86 + 304, which leaves the same
    // 30-pixel margin as the icon has on the left.
    m_continue = DialogKit::primaryButton(this, QStringLiteral("继续擦除"), QRect(278, 136, 112, 34));
    m_continue->setObjectName(QStringLiteral("continueButton"));
    connect(m_continue, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
}

bool RunningTaskQuestion::askToQuit(QWidget *parent)
{
    auto *question = new RunningTaskQuestion;
    // The popup takes the question with it when it closes: keep the answer here.
    bool quit = false;
    // The handler writes to a local of this function, so it relies on runModal not returning
    // before the question is answered.
    connect(question->quitButton(), &QAbstractButton::clicked, question, [&quit] { quit = true; });
    runModal(question, parent);
    return quit;
}
