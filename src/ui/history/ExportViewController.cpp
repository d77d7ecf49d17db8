/*
 * Builds the dialog that reports how a certificate export ended. The written flag picks the title
 * and icon, and together with detail it picks the text and the height. The static showModal
 * functions create the dialog and hand it to runModal; the button ends it through closeWindow.
 */
#include "ui/history/ExportViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFileInfo>
#include <QLabel>

// Without a flag the export counts as written and there is no detail.
ExportViewController::ExportViewController(const QString &path, QWidget *parent)
    : ExportViewController(path, true, parent)
{
}

ExportViewController::ExportViewController(const QString &path, bool written, QWidget *parent, const QString &detail)
    : DialogViewController(parent)
    , m_title(written ? QStringLiteral("导出完成") : QStringLiteral("导出失败"))
    , m_detail(detail)
{
    // Why an export failed (a key file with wrong rights, a folder that
    // cannot be written) takes a few lines: the dialog grows to show them.
    const int extra = detail.isEmpty() ? 0 : 100;
    // The text and the button move by the same extra: the text ends at 184 and the button starts
    // at 192, or 284 and 292 with a detail.
    resize(440, 250 + extra);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(written ? QStringLiteral("ic_success_big") : QStringLiteral("ic_fail_big"),
                                   QSize(56, 56), devicePixelRatioF()));
    icon->setGeometry(192, 24, 56, 56);
    auto *title = DialogKit::label(this, m_title, Fonts::bold(16), QRect(20, 90, 400, 26));
    title->setAlignment(Qt::AlignCenter);
    // The sentence names just the file; the full path is in the tooltip.
    const QString name = QFileInfo(path).fileName();
    QString text = written            ? QStringLiteral("擦除证书已导出到 %1").arg(name)
                   : detail.isEmpty() ? QStringLiteral("无法写入 %1，擦除证书没有导出。").arg(name)
                                      : QStringLiteral("擦除证书没有导出到 %1。").arg(name);
    // Appended after arg() has run, so a "%1" inside the detail stays as it is.
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    auto *where = DialogKit::label(this, text, Fonts::light(12), QRect(30, 120, 380, 64 + extra), 0.6, true);
    where->setAlignment(detail.isEmpty() ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignTop);
    where->setToolTip(path);
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(164, 192 + extra, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &ExportViewController::okButtonAction);
}

void ExportViewController::showModal(const QString &path, QWidget *parent)
{
    showModal(path, true, parent);
}

void ExportViewController::showModal(const QString &path, bool written, QWidget *parent, const QString &detail)
{
    // Created without a parent; the caller's widget goes to runModal instead.
    auto *dialog = new ExportViewController(path, written, nullptr, detail);
    runModal(dialog, parent);
}

void ExportViewController::okButtonAction()
{
    closeWindow();
}
