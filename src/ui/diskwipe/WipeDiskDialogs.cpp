/*
 * Builds the dialogs that stand between the wipe button and a run: one confirmation, and two
 * notices for volumes that are refused. The confirmation holds the standard picker and reports
 * "继续" to its delegate through one of two calls, chosen by the mode it was built with; "取消" and
 * the purge link close it without a delegate call. The layout uses fixed pixel frames, and
 * setStorageWarning moves the button row once the height of the note is known. The notices start
 * nothing: they explain the refusal in rich text whose links go through LinkOpener.
 */
#include "ui/diskwipe/WipeDiskDialogs.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/settings/PublicUtilities.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/NTFSViewController.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Links in rich text take the palette's link colour, not the colour from the label's style sheet,
// so the anchors carry this style inline.
const char *kLinkStyle = "color: rgb(0,182,255); text-decoration: underline;";

QLabel *noticeLabel(QWidget *parent, const QRect &frame)
{
    auto *text = new QLabel(parent);
    text->setFont(Fonts::light(13));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    text->setGeometry(frame);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // QLabel does not open links by itself unless told to, so a click arrives here as
    // linkActivated. The label is also the context object, which ends the connection together with
    // the label.
    QObject::connect(text, &QLabel::linkActivated, text, [text](const QString &link) { LinkOpener::open(text, link); });
    return text;
}

void warningIcon(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(44, 44), parent->devicePixelRatioF()));
    icon->setGeometry(30, 28, 44, 44);
}

} // namespace

// The storage note starts at y 270, just under the standard row that ends at 256, while the
// buttons start at 294. The two would overlap as soon as the note has text, so setStorageWarning
// has to push the buttons down.
MakeSureWipeDiskViewController::MakeSureWipeDiskViewController(bool wholeVolume, const VolumeObj &volume,
                                                               QWidget *parent)
    : DialogViewController(parent)
    , m_wholeVolume(wholeVolume)
{
    resize(460, 354);
    DialogKit::label(this, wholeVolume ? QStringLiteral("确认擦除整个磁盘") : QStringLiteral("确认擦除剩余空间"),
                     Fonts::bold(16), QRect(30, 24, 400, 26));
    m_warning = DialogKit::label(this, warningText(wholeVolume, volume), Fonts::light(13), QRect(30, 58, 400, 150), 0.8,
                                 true);
    m_warning->setObjectName(QStringLiteral("wipeWarning"));
    DialogKit::label(this, QStringLiteral("擦除标准："), Fonts::light(13), QRect(30, 224, 80, 32), 0.6);

    m_standard = std::make_unique<StandardPickerField>(this, QRect(106, 224, 324, 32));

    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(190, 294, 112, 34));
    connect(m_cancel, &QAbstractButton::clicked, this, &MakeSureWipeDiskViewController::cancelButtonAction);
    m_continue = DialogKit::destructiveButton(this, QStringLiteral("继续"), QRect(318, 294, 112, 34));
    connect(m_continue, &QAbstractButton::clicked, this, &MakeSureWipeDiskViewController::continueButtonAction);
    m_storageNote = std::make_unique<StorageWarningNote>(this, 30, 270, 372);
}

// With no note the buttons stay at 294 and the height is 294 + 34 + 26 = 354, the size set in the
// constructor. A note 40 pixels high puts them at 270 + 40 + 22 = 332 and makes the dialog 392
// high.
void MakeSureWipeDiskViewController::setStorageWarning(const QString &text)
{
    const int height = m_storageNote->setWarning(text);
    const int buttonsTop = height > 0 ? 270 + height + 22 : 294;
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    if (m_purge)
        m_purge->move(m_purge->x(), buttonsTop + 7);
    resize(width(), buttonsTop + 34 + 26);
}

// The link takes its place from the current position of "取消", and setStorageWarning moves the link
// when it exists, so the two methods may be called in either order. The offset of 7 centres the 20
// pixel link on the 34 pixel buttons.
void MakeSureWipeDiskViewController::offerPurge(std::function<void()> chosen)
{
    if (!m_purge)
        m_purge = DialogKit::linkButton(this, QStringLiteral("清除（设备自带）"), Fonts::regular(13),
                                        QRect(30, m_cancel->y() + 7, 140, 20));
    m_purge->setObjectName(QStringLiteral("purgeChoice"));
    m_purge->setToolTip(QStringLiteral("用设备自带的清除功能擦除卷所在的整个设备（Purge）"));
    // The dialog closes before chosen runs, so the caller can open its own dialog next. The
    // delegate hears nothing on this path, and an empty chosen just closes.
    connect(m_purge, &QPushButton::clicked, this, [this, chosen = std::move(chosen)] {
        closeWindow();
        if (chosen)
            chosen();
    });
    m_purge->show();
}

QString MakeSureWipeDiskViewController::warningText(bool wholeVolume, const VolumeObj &volume)
{
    // Two volumes may share a name: the device, the drive and the mount
    // point say which one this is.
    const QString which = QStringLiteral("“%1”（%2）").arg(volume.volumeName, volume.whereText());
    if (wholeVolume)
        return QStringLiteral(
                   "%1将被重新格式化，上面的所有文件和文件夹都会被删除，"
                   "整个磁盘空间随后被覆盖写入，任何数据都无法再恢复。请先备份需要保留的文件。\n确定要继续吗？")
            .arg(which);
    // Filling the free space is allowed on the system's or the home volume, where a full disk also
    // affects the running session, so those two get the stronger notice.
    const QString during = volume.isSystemVolume || volume.isHomeVolume
                               ? DiskWipeTexts::fullDiskWarning()
                               : QStringLiteral("擦除期间磁盘会被暂时写满，请不要在上面保存文件。");
    // Both texts go in through one arg call, which replaces the markers in a single pass. A volume
    // named "A%2" therefore keeps its "%2"; with chained calls the notice would be inserted into
    // the name.
    return QStringLiteral("将覆盖%1上的所有剩余空间，已删除文件留下的数据将无法再恢复。磁盘上现有的文件不会被改动。%2\n"
                          "确定要继续吗？")
        .arg(which, during);
}

// The delegate and the mode are copied first, so that no member is read after closeWindow and the
// call stays valid even if closing destroys the dialog. The picker is closed before its dialog.
void MakeSureWipeDiskViewController::continueButtonAction()
{
    m_standard->close();
    MakeSureWipeDiskVCDelegate *delegate = m_delegate;
    const bool whole = m_wholeVolume;
    closeWindow();
    if (delegate) {
        if (whole)
            delegate->makeSureToWipeSelectVolume();
        else
            delegate->makeSureToWipeFreeSpaceSelectVolume();
    }
}

void MakeSureWipeDiskViewController::cancelButtonAction()
{
    m_standard->close();
    closeWindow();
}

SystemEraserViewController::SystemEraserViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 280);
    warningIcon(this);
    DialogKit::label(this, QStringLiteral("不能擦除系统磁盘"), Fonts::bold(16), QRect(90, 30, 340, 40));
    m_text = noticeLabel(this, QRect(30, 84, 400, 130));
    m_text->setObjectName(QStringLiteral("systemNotice"));
    const QString em = QStringLiteral("<b style=\"font-size:14px; color: rgb(0,196,255);\">%1</b>");
    // The four values are inserted in one pass, so a percent escape in the address cannot be taken
    // for a marker. The address is HTML-escaped because it stands inside a quoted attribute.
    m_text->setText(QStringLiteral("所选磁盘上装有正在运行的系统或您的个人文件夹，不能在这里格式化和擦除。"
                                   "要删除上面的文件，请使用%1；要清除已删除文件留下的数据，请使用%2。"
                                   "<br/><a href=\"%3\" style=\"%4\">如何擦除系统磁盘？</a>")
                        .arg(em.arg(QStringLiteral("文件擦除")), em.arg(QStringLiteral("剩余空间擦除")),
                             helpPageUrl().toHtmlEscaped(), QLatin1String(kLinkStyle)));
    m_close = DialogKit::primaryButton(this, QStringLiteral("关闭"), QRect(318, 226, 112, 34));
    connect(m_close, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
}

QString SystemEraserViewController::helpPageUrl()
{
    return PublicUtilities::makerPage(QStringLiteral("/articles/wipe-system-drive.html"));
}

WipeFreeNtfsViewController::WipeFreeNtfsViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 310);
    warningIcon(this);
    DialogKit::label(this, QStringLiteral("不支持 NTFS 格式的磁盘"), Fonts::bold(16), QRect(90, 30, 340, 40));
    m_text = noticeLabel(this, QRect(30, 84, 400, 160));
    m_text->setObjectName(QStringLiteral("ntfsNotice"));
    // The marker %2 occurs twice and takes the same link style both times, so three arguments fill
    // four places. The single arg call also leaves percent signs inside the addresses alone.
    m_text->setText(
        QStringLiteral("所选磁盘是 NTFS 格式，本程序无法可靠地写满它的剩余空间，因此不会擦除，磁盘上没有任何改动。"
                       "您可以用“磁盘擦除”把整个磁盘格式化为 FAT32 并擦除（上面的所有文件都会被删除），"
                       "或在 Windows 中使用<a href=\"%1\" style=\"%2\">Dravoni Windows 版本</a>。"
                       "<br/><a href=\"%3\" style=\"%2\">为什么不能擦除 NTFS 磁盘的剩余空间？</a>")
            .arg(NTFSViewController::homePageUrl().toHtmlEscaped(), QLatin1String(kLinkStyle),
                 NTFSViewController::helpPageUrl().toHtmlEscaped()));
    // "查看帮助" and "访问官网" open the same two pages as the links in the text, so a changed address has
    // to come from the NTFSViewController functions to reach both.
    auto *help = DialogKit::linkButton(this, QStringLiteral("查看帮助"), Fonts::light(12), QRect(30, 258, 70, 28));
    connect(help, &QPushButton::clicked, this, [this] { LinkOpener::open(this, NTFSViewController::helpPageUrl()); });
    auto *home = DialogKit::linkButton(this, QStringLiteral("访问官网"), Fonts::light(12), QRect(106, 258, 70, 28));
    connect(home, &QPushButton::clicked, this, [this] { LinkOpener::open(this, NTFSViewController::homePageUrl()); });
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(318, 294, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
}
