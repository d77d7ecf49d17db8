/*
 * Shows a running uninstall and then its outcome, on two pages that fill the same area. While the
 * removal runs, changeProgressValue moves the bar and names the current path. showEnd then fills
 * the second page from the summary, swaps the pages and reveals the button that emits okPressed.
 * The removal itself is driven from outside; this widget only displays what it is handed.
 */
#include "ui/uninstall/UninstallProgressViewController.h"

#include "core/uninstall/UninstallTexts.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include <algorithm>

namespace {
constexpr int kWidth = 560;
constexpr int kHeight = 300;
} // namespace

void UninstallProgressBar::changeProgressValue(double percent)
{
    // Values outside the range are pulled to its ends, so 130 is kept as 100 and -5 as 0.
    m_percent = std::clamp(percent, 0.0, 100.0);
    update();
}

void UninstallProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(getColor(32, 32, 39));
    p.drawRoundedRect(track, 4, 4);
    // A track 496 wide at 25 percent gives a filled part of 124. At 0 nothing is drawn over the
    // track.
    const qreal width = std::min(track.width(), track.width() * m_percent / 100.0);
    if (width <= 0)
        return;
    // The gradient spans the whole track, not the filled part, so a given spot keeps its colour
    // while the bar grows.
    QLinearGradient gradient(track.topLeft(), track.topRight());
    gradient.setColorAt(0, getColor(31, 167, 242));
    gradient.setColorAt(1, getColor(10, 103, 230));
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), 4, 4);
}

UninstallProgressViewController::UninstallProgressViewController(QWidget *parent) : QWidget(parent)
{
    resize(kWidth, kHeight);
    setObjectName(QStringLiteral("uninstallProgress"));

    m_progressView = new QWidget(this);
    m_progressView->setGeometry(0, 0, kWidth, kHeight);
    DialogKit::label(m_progressView, QStringLiteral("正在卸载…"), Fonts::regular(16), QRect(32, 70, 496, 24));
    m_bar = new UninstallProgressBar(m_progressView);
    m_bar->setGeometry(32, 118, 496, 16);
    m_pathLabel = DialogKit::label(m_progressView, QString(), Fonts::light(12), QRect(32, 146, 496, 18), 0.6);

    m_endView = new QWidget(this);
    m_endView->setGeometry(0, 0, kWidth, kHeight);
    m_endIcon = new QLabel(m_endView);
    m_endIcon->setGeometry(32, 30, 40, 40);
    // Three lines: where an application is still installed is a path.
    m_message = DialogKit::label(m_endView, QString(), Fonts::regular(14), QRect(84, 24, 444, 66), 1.0, true);
    m_failures = new QPlainTextEdit(m_endView);
    m_failures->setObjectName(QStringLiteral("failureList"));
    m_failures->setGeometry(32, 98, 496, 128);
    m_failures->setReadOnly(true);
    m_failures->setFont(Fonts::light(12));
    m_failures->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_failures->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_failures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_failures->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.04); border: none;"
                                             " color: rgba(255,255,255,0.75); }"));
    m_endView->hide();

    // A child of the widget itself rather than of the end page, so it needs its own hide here and
    // its own show in showEnd.
    m_okButton = DialogKit::primaryButton(this, QStringLiteral("好"),
                                          QRect(kWidth - 32 - 110, kHeight - 34 - 24, 110, 34));
    m_okButton->hide();
    connect(m_okButton, &TextImageButton::pressCompleted, this, &UninstallProgressViewController::okPressed);
}

void UninstallProgressViewController::changeProgressValue(const RemovalProgress &progress)
{
    m_bar->changeProgressValue(progress.percent);
    // Shortened in the middle, which keeps both the start of the path and the file name in sight;
    // the tooltip holds the full path.
    m_pathLabel->setText(DialogKit::elided(m_pathLabel->font(), progress.path, Qt::ElideMiddle, m_pathLabel->width()));
    m_pathLabel->setToolTip(progress.path);
}

// Fills the end page before showing it. The list takes the failure lines of items that did not
// succeed, followed by the lines for what was kept.
void UninstallProgressViewController::showEnd(const RemovalSummary &summary)
{
    m_bar->changeProgressValue(100);
    m_message->setText(UninstallTexts::finalMessage(summary));
    const auto shown = [](const QByteArray &path) { return QString::fromLocal8Bit(path); };
    QStringList lines;
    for (const ItemRemoval &removal : summary.items)
        if (!removal.succeeded())
            lines += UninstallTexts::failureLines(removal, shown);
    // Decided before the kept lines are added, or files the user chose to keep would turn a
    // success into a warning. With no failure lines, two kept lines and allGone() true, the
    // success icon appears above a list of two lines.
    const bool complete = lines.isEmpty() && summary.allGone();
    // What was kept on purpose is named too, after what failed.
    lines += UninstallTexts::keptLines(summary, shown);
    m_failures->setPlainText(lines.join(QLatin1Char('\n')));
    m_endIcon->setPixmap(Images::pixmap(complete ? QStringLiteral("ic_success_big") : QStringLiteral("ic_warning"),
                                        QSize(40, 40), devicePixelRatioF()));
    // The list stays hidden only when there is neither a failure nor a kept file to name.
    m_failures->setVisible(!lines.isEmpty());
    m_progressView->hide();
    m_endView->show();
    m_okButton->show();
    m_okButton->raise();
}

bool UninstallProgressViewController::isShowingEnd() const
{
    // Asks for the page's own hidden flag, set in the constructor and cleared by showEnd.
    // isVisible would also be false whenever the surrounding window is not shown.
    return !m_endView->isHidden();
}
