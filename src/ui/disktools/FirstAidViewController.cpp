/*
 * Builds a dialog that asks whether to verify or repair one volume and turns the answer into a
 * signal. The question label starts out empty, so changeAidDiskName has to be called before the
 * dialog is shown. No check runs here, and the two signals carry no volume: the receiver must
 * remember which one the question was about.
 */
#include "ui/disktools/FirstAidViewController.h"

#include "ui/disktools/DiskToolsLook.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>

FirstAidViewController::FirstAidViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(440, 200);
    m_question = DialogKit::label(this, QString(), DiskToolsLook::bold(16), QRect(30, 24, 380, 26));
    m_question->setObjectName(QStringLiteral("question"));
    DialogKit::label(this,
                     QStringLiteral("“修复”检查卷上的文件系统并修复发现的问题；“验证”只检查，不作更改。"
                                    "已装载的卷在检查期间会暂时卸载。"),
                     DiskToolsLook::light(13), QRect(30, 60, 380, 48), 0.7, true);
    auto *cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(62, 140, 104, 34), 12);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *verify = DialogKit::secondaryButton(this, QStringLiteral("验证"), QRect(182, 140, 104, 34), 12);
    verify->setObjectName(QStringLiteral("verify"));
    auto *run = DialogKit::primaryButton(this, QStringLiteral("修复"), QRect(302, 140, 104, 34), 12);
    run->setObjectName(QStringLiteral("run"));
    connect(cancel, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    connect(verify, &QAbstractButton::clicked, this, [this] {
        closeWindow();
        Q_EMIT checkDiskAction();
    });
    connect(run, &QAbstractButton::clicked, this, [this] {
        closeWindow();
        Q_EMIT repairDiskAction();
    });
}

void FirstAidViewController::changeAidDiskName(const QString &name)
{
    m_question->setText(QStringLiteral("验证或修复“%1”？").arg(name));
    // The label has a fixed width of 380 pixels, so a long name can be cut off; the tooltip
    // carries the whole question.
    m_question->setToolTip(m_question->text());
}

QString FirstAidViewController::question() const
{
    return m_question->text();
}

TextImageButton *FirstAidViewController::button(const QString &identifier) const
{
    // Looks up the object names set in the constructor; an identifier other than those gives null.
    return findChild<TextImageButton *>(identifier);
}
