#include "ui/widgets/QuestionDialog.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFontMetrics>
#include <QLabel>

QuestionDialog::QuestionDialog(const QString &question, const QString &detail, const QString &safeText,
                               const QString &actText, Act act, QWidget *parent)
    : DialogViewController(parent)
    , m_actKind(act)
{
    setObjectName(QStringLiteral("QuestionDialog"));
    resize(460, 200);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(40, 40), devicePixelRatioF()));
    icon->setGeometry(30, 30, 40, 40);
    DialogKit::label(this, question, Fonts::regular(14), QRect(86, 28, 344, 48), 1.0, true);
    QLabel *detailLabel = DialogKit::label(this, detail, Fonts::light(12), QRect(86, 80, 344, 40), 0.6, true);
    // A longer detail (what exactly will be deleted) makes the dialog taller
    // rather than being cut off.
    const int detailHeight = qBound(40, detailLabel->heightForWidth(344), 400);
    detailLabel->resize(344, detailHeight);
    const int buttonsY = 100 + detailHeight;
    resize(460, buttonsY + 60);

    // A button that names what it does ("退出 Chromium 并继续") is as wide as its text.
    constexpr int kRight = 430;
    const int actWidth = qBound(112, QFontMetrics(Fonts::regular(14)).horizontalAdvance(actText) + 32, 300);
    const QRect actFrame(kRight - actWidth, buttonsY, actWidth, 34);
    m_act = act == Act::Destructive ? DialogKit::destructiveButton(this, actText, actFrame)
                                    : DialogKit::primaryButton(this, actText, actFrame);
    m_act->setObjectName(QStringLiteral("actButton"));
    connect(m_act, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    m_safe = DialogKit::secondaryButton(this, safeText, QRect(actFrame.x() - 16 - 112, buttonsY, 112, 34));
    m_safe->setObjectName(QStringLiteral("safeButton"));
    connect(m_safe, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    // Tab goes left to right, as the buttons stand.
    setTabOrder(m_safe, m_act);
    if (act == Act::Proceed)
        setReturnButton(m_act);
}

bool QuestionDialog::ask(QWidget *parent, const QString &question, const QString &detail, const QString &safeText,
                         const QString &actText, Act act)
{
    auto *dialog = new QuestionDialog(question, detail, safeText, actText, act);
    // The popup takes the dialog with it when it closes: keep the answer here.
    bool chosen = false;
    connect(dialog->actButton(), &QAbstractButton::clicked, dialog, [&chosen] { chosen = true; });
    runModal(dialog, parent);
    return chosen;
}
