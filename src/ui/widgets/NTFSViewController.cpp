/*
 * Tells the user in a modal notice that files on an NTFS disk were not added, and offers links to
 * further pages. Links inside the text and the two link buttons both end in LinkOpener, so each of
 * them gets its fallback notice when no browser opens. The page addresses come from two static
 * functions, used for the text and the buttons alike, which keeps both pointing to the same pages.
 */
#include "ui/widgets/NTFSViewController.h"

#include "core/settings/PublicUtilities.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Written into each anchor's own style attribute, since the label's style sheet sets the colour of
// ordinary text and not that of links in rich text.
const char kLinkStyle[] = "color: rgb(0,182,255); text-decoration: underline;";
} // namespace

NTFSViewController::NTFSViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 300);

    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(44, 44), devicePixelRatioF()));
    icon->setGeometry(30, 28, 44, 44);

    DialogKit::label(this, QStringLiteral("不支持 NTFS 格式的磁盘"), Fonts::bold(16), QRect(90, 30, 340, 40));

    const QString style = QString::fromLatin1(kLinkStyle);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("ntfsNotice"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setFont(Fonts::light(13));
    m_text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    // The three values go in through a single arg() call, which replaces all the markers in one
    // pass: %1 is the home page, %2 the style, used twice, and %3 the help page. With chained
    // calls, a percent sequence such as %20 in an address could be taken for a marker. Escaping
    // keeps a quote or ampersand in an address from breaking the href attribute.
    m_text->setText(
        QStringLiteral("所选内容位于 NTFS 格式的磁盘上，本程序无法在这类磁盘上可靠地擦除文件，"
                       "因此没有添加。请在 Windows 中使用<a href=\"%1\" style=\"%2\">Dravoni Windows 版本</a>"
                       "擦除这些文件。<br/><a href=\"%3\" style=\"%2\">为什么不能擦除 NTFS 磁盘上的文件？</a>")
            .arg(homePageUrl().toHtmlEscaped(), style, helpPageUrl().toHtmlEscaped()));
    m_text->setGeometry(30, 80, 400, 130);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A label does not open links itself unless told to; it reports the click, which lets the
    // address go through LinkOpener.
    connect(m_text, &QLabel::linkActivated, this, [this](const QString &link) { LinkOpener::open(this, link); });

    auto *help = DialogKit::linkButton(this, QStringLiteral("查看帮助"), Fonts::light(12), QRect(30, 238, 70, 28));
    connect(help, &QPushButton::clicked, this, &NTFSViewController::helpButtonAction);
    auto *home = DialogKit::linkButton(this, QStringLiteral("访问官网"), Fonts::light(12), QRect(106, 238, 70, 28));
    connect(home, &QPushButton::clicked, this, &NTFSViewController::homeButtonAction);

    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(318, 236, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &NTFSViewController::okButtonAction);
}

QString NTFSViewController::homePageUrl()
{
    return PublicUtilities::makerPage();
}

QString NTFSViewController::helpPageUrl()
{
    return PublicUtilities::makerPage(QStringLiteral("/articles/wipe-ntfs-on-mac.html"));
}

void NTFSViewController::showModal(QWidget *parent)
{
    // Created without a parent, because runModal passes the dialog to the popup window, which
    // takes it over.
    auto *notice = new NTFSViewController;
    runModal(notice, parent);
}

void NTFSViewController::okButtonAction()
{
    closeWindow();
}

void NTFSViewController::helpButtonAction()
{
    // This dialog is passed as the parent, so it stays open and a notice about a failed link comes
    // over it.
    LinkOpener::open(this, helpPageUrl());
}

void NTFSViewController::homeButtonAction()
{
    LinkOpener::open(this, homePageUrl());
}
