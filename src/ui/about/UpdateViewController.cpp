/*
 * Shows the outcome of an update check as one of four stacked pages, of which showPage leaves one
 * visible. The constructor builds all the pages, shows the checking page and may start the job.
 * The job's handler then picks the no-network page or passes the description to
 * whatIsNewVersionDiff, which compares versions and fills the list of news if there is an update.
 * The dialog must outlive its job, because the handler writes into the dialog's widgets.
 */
#include "ui/about/UpdateViewController.h"

#include "core/update/UpdateCheck.h"
#include "core/update/UpdateCheckJob.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {
constexpr int kWidth = 480;
constexpr int kHeight = 360;

// The height an entry's text takes when laid out 200 points wide in the
// system font at 10 pixels (macOS points are pixels at 96 dpi).
int measuredHeight(const QString &text)
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    // The rectangle is 100000 high so that only its width limits the text; the returned height is
    // that of the wrapped lines.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 200, 100000), Qt::TextWordWrap, text).height();
}
} // namespace

UpdateViewController::UpdateViewController(bool startCheck, QWidget *parent) : DialogViewController(parent)
{
    resize(kWidth, kHeight);

    // The Page value is the index into m_pages, so a new page needs a larger array as well.
    // showPage calls hide on every slot without a null check, so all four must be filled before
    // its first call.
    m_pages[int(Page::Checking)] = buildNoticePage(QStringLiteral("ic_checking"), QStringLiteral("正在检查更新…"),
                                                   QStringLiteral("正在连接服务器，请稍候。"), QStringLiteral("关闭"));
    m_pages[int(Page::NoNetwork)] = buildNoticePage(QStringLiteral("ic_no_network"), QStringLiteral("无法连接网络"),
                                                    QStringLiteral("请检查网络连接后再试。"), QStringLiteral("关闭"));
    m_pages[int(Page::NoUpdate)] = buildNoticePage(QStringLiteral("ic_uptodate"), QStringLiteral("已是最新版本"),
                                                   QStringLiteral("您使用的 Dravoni 已是最新版本。"),
                                                   QStringLiteral("完成"));

    QWidget *update = new QWidget(this);
    update->setGeometry(0, 0, kWidth, kHeight);
    auto *icon = new QLabel(update);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_update"), QSize(40, 40), devicePixelRatioF()));
    icon->setGeometry(32, 24, 40, 40);
    // Both labels stay empty until whatIsNewVersionDiff knows the version to name.
    m_titleLabel = DialogKit::label(update, QString(), Fonts::bold(15), QRect(84, 24, 370, 40));
    m_versionLabel = DialogKit::label(update, QString(), Fonts::light(13), QRect(32, 76, 416, 22), 0.6);
    m_scroll = new QScrollArea(update);
    // The 16 extra pixels leave room for the vertical scroll bar beside the 416-pixel list, so 432
    // in all.
    m_scroll->setGeometry(32, 104, kListWidth + 16, kListMinHeight);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *later = DialogKit::secondaryButton(update, QStringLiteral("稍后提示"), QRect(208, 300, 112, 34));
    connect(later, &QAbstractButton::clicked, this, &UpdateViewController::closeWindow);
    m_install = DialogKit::primaryButton(update, QStringLiteral("安装更新"), QRect(336, 300, 112, 34));
    connect(m_install, &QAbstractButton::clicked, this, &UpdateViewController::updateClickHereAction);
    m_pages[int(Page::UpdateAvailable)] = update;

    showPage(Page::Checking);
    if (startCheck)
        getVersionChange();
}

// The check goes first, while the dialog its handler fills is whole; a
// request still waiting is cancelled, not waited out.
UpdateViewController::~UpdateViewController()
{
    delete m_check;
}

// Builds a full-size page with a single button that closes the dialog. The caller must store the
// page in m_pages, or showPage cannot hide it.
QWidget *UpdateViewController::buildNoticePage(const QString &image, const QString &title, const QString &text,
                                               const QString &buttonText)
{
    QWidget *page = new QWidget(this);
    page->setGeometry(0, 0, kWidth, kHeight);
    auto *icon = new QLabel(page);
    icon->setPixmap(Images::pixmap(image, QSize(64, 64), devicePixelRatioF()));
    icon->setGeometry((kWidth - 64) / 2, 54, 64, 64);
    auto *heading = DialogKit::label(page, title, Fonts::bold(16), QRect(0, 136, kWidth, 28));
    heading->setAlignment(Qt::AlignCenter);
    auto *detail = DialogKit::label(page, text, Fonts::light(13), QRect(40, 170, kWidth - 80, 40), 0.6, true);
    detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *button = DialogKit::primaryButton(page, buttonText, QRect((kWidth - 112) / 2, 280, 112, 34));
    connect(button, &QAbstractButton::clicked, this, &UpdateViewController::closeWindow);
    return page;
}

QWidget *UpdateViewController::page(Page which) const
{
    return m_pages[int(which)];
}

void UpdateViewController::showPage(Page which)
{
    for (QWidget *p : m_pages)
        p->hide();
    m_page = which;
    m_pages[int(which)]->show();
}

void UpdateViewController::showModal(QWidget *parent)
{
    auto *dialog = new UpdateViewController;
    runModal(dialog, parent);
}

void UpdateViewController::getVersionChange()
{
    // m_check is never cleared, so a second call does nothing, even after the first check has
    // ended.
    if (m_check)
        return;
    // The job goes with the dialog: closing it during the check cancels the
    // request instead of waiting for the network.
    m_check = new UpdateCheckJob(UpdateCheckJob::Order::NetworkFirst, this);
    m_check->onFinished([this](const UpdateCheckResult &result, JobOutcome outcome) {
        // A cancelled job has no answer to show, so the page is left as it is.
        if (outcome == JobOutcome::Cancelled)
            return;
        if (result.found == UpdateCheckResult::Found::NoNetwork)
            showNoNetwork();
        else
            whatIsNewVersionDiff(result.description);
    });
    m_check->start();
}

void UpdateViewController::showNoNetwork()
{
    showPage(Page::NoNetwork);
}

void UpdateViewController::whatIsNewVersionDiff(const std::optional<QVariantMap> &description)
{
    // Equal versions count as up to date, and so does a local version ahead of the published one:
    // local 5 against published 5 or 4 shows the no-update page.
    if (UpdateCheck::localVersion() >= UpdateCheck::publishedVersion(description)) {
        showPage(Page::NoUpdate);
        return;
    }
    showPage(Page::UpdateAvailable);
    const QString version = UpdateCheck::publishedVersionText(description);
    m_titleLabel->setText(QStringLiteral("检测到新版本 %1，是否更新？").arg(version));
    m_versionLabel->setText(QStringLiteral("%1 版本的新功能：").arg(version));
    fillWhatIsNew(description.value_or(QVariantMap()));
    m_scroll->verticalScrollBar()->setValue(0);
}

void UpdateViewController::fillWhatIsNew(const QVariantMap &description)
{
    const QStringList entries = UpdateCheck::whatIsNewLines(description);
    int total = 0;
    for (const QString &entry : entries)
        total += qMax(30, measuredHeight(entry));

    // The labels in m_lines belong to the old list, which setWidget deletes below. Clearing first
    // leaves no dangling pointers for whatIsNewLines() to hand out.
    m_lines.clear();
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    // QScrollArea::setWidget turns on autoFillBackground for its widget; the transparent style
    // keeps the dialog's own background visible.
    m_list->setStyleSheet(QStringLiteral("background: transparent;"));
    // The scroll area does not resize its widget, so the size set here decides how far it scrolls.
    // Each entry adds at least 30 to the total but its label takes at least 25, so the labels
    // never run past the end: three short entries give 90 against 75, and the minimum of 170 then
    // applies.
    m_list->resize(kListWidth, qMax(kListMinHeight, total));
    int y = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QString &entry = entries.at(i);
        // The number goes in first and the entry last, so a "%1" inside the entry's own text is
        // left alone.
        auto *line = new QLabel(QStringLiteral("%1.%2").arg(i + 1).arg(entry), m_list);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setFont(Fonts::light(13));
        line->setStyleSheet(QStringLiteral("color: rgb(237,239,240); background: transparent;"));
        line->setToolTip(entry);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int height = qMax(25, measuredHeight(entry));
        line->setGeometry(0, y, kListWidth, height);
        y += height;
        m_lines.append(line);
    }
    // Set only once the labels are in place: children added to a widget already shown would stay
    // hidden until shown one by one.
    m_scroll->setWidget(m_list);
}

void UpdateViewController::updateClickHereAction()
{
    // openNamed still uses this dialog after closeWindow, so closing must not delete it before
    // this method returns.
    closeWindow();
    LinkOpener::openNamed(this, QStringLiteral("UpdateURL"));
}
