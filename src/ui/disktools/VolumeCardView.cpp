/*
 * Shows one volume as a card: a low row with icon, name, place, type and size, which grows to hold
 * the action buttons when selected. The constructor creates the child widgets once; after that
 * refresh alone decides, from the selection, the rename mode and buttonStates, what is visible and
 * enabled. The card carries out no operation: presses, typed text, Escape and clicks leave as
 * signals, and the owner answers through setSelected.
 */
#include "ui/disktools/VolumeCardView.h"

#include "ui/disktools/DiskToolsLook.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kCardX = 20;
constexpr int kCardWidth = 690;

QLabel *textLabel(QWidget *parent, const QString &id, const QFont &font, const QRect &frame, qreal opacity)
{
    auto *l = new QLabel(parent);
    l->setObjectName(id);
    l->setFont(font);
    l->setGeometry(frame);
    l->setStyleSheet(QStringLiteral("color: rgba(255,255,255,%1); background: transparent;").arg(opacity));
    // Lets a press on the text fall through to the card, whose mousePressEvent selects the row.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}
} // namespace

VolumeCardView::VolumeCardView(const VolumeObj &volume, QWidget *parent) : QWidget(parent), m_volume(volume)
{
    setFixedWidth(kWidth);
    m_iconName = volume.kindImageName();
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setGeometry(kCardX + 16, 8, 32, 32);
    m_icon->setPixmap(Images::pixmap(m_iconName, QSize(32, 32), devicePixelRatioF()));

    m_name = textLabel(this, QStringLiteral("name"), DiskToolsLook::regular(14), QRect(kCardX + 60, 4, 250, 22), 1.0);
    m_name->setText(volume.volumeName);
    m_name->setToolTip(volume.volumeName);
    // Twins share a name: the device, the drive and the mount point tell them apart.
    const QString where = volume.whereText();
    m_where = textLabel(this, QStringLiteral("where"), DiskToolsLook::light(11), QRect(kCardX + 60, 25, 250, 18), 0.5);
    // Cutting in the middle keeps both ends of the line readable.
    m_where->setText(DialogKit::elided(m_where->font(), where, Qt::ElideMiddle, m_where->width()));
    m_where->setToolTip(where);
    // This line may be cut short, so it takes the mouse again to show its tooltip. QLabel ignores
    // presses on plain text, so a click here still reaches the card.
    m_where->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    const QString type = disktools::typeText(volume.fileSystem);
    m_type = textLabel(this, QStringLiteral("type"), DiskToolsLook::light(12), QRect(kCardX + 320, 0, 120, 48), 0.6);
    m_type->setText(type);
    m_type->setToolTip(type);

    m_size = textLabel(this, QStringLiteral("size"), DiskToolsLook::light(12), QRect(kCardX + 450, 0, 224, 48), 0.6);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_size->setTextFormat(Qt::RichText);
    const QString free = disktools::sizeLineFree(volume);
    const QString rest = disktools::sizeLineRest(volume);
    if (free.isEmpty()) {
        m_size->setText(QStringLiteral(" "));
    } else {
        // The label is rich text, so both parts are escaped to keep a "<" or "&" from being read
        // as markup. The first part is bold white, the second keeps the label's fainter colour.
        m_size->setText(QStringLiteral("<span style=\"font-weight:700; font-size:12px; color:white\">%1</span>%2")
                            .arg(free.toHtmlEscaped(), rest.toHtmlEscaped()));
        m_size->setToolTip(free + rest);
    }

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("editname"));
    m_edit->setFont(DiskToolsLook::light(15));
    m_edit->setGeometry(kCardX + 56, 10, 170, 28);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; background: transparent;"
                       " border: 1px solid rgba(255,255,255,0.35); border-radius: 4px; padding: 0 4px; }"));
    m_edit->hide();
    // The line edit gets the keys first, so Return and Escape have to be caught before it handles
    // them.
    m_edit->installEventFilter(this);
    // textEdited fires for the user's typing only, so the setText in refresh is not reported as a
    // new name.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_edit->setFont(DiskToolsLook::light(15));
        Q_EMIT nameEdited(t);
    });

    const QList<QPair<QString, QString>> buttons{{QStringLiteral("open"), QStringLiteral("打开")},
                                                 {QStringLiteral("mount"), QStringLiteral("装载")},
                                                 {QStringLiteral("fristaid"), QStringLiteral("验证/修复")},
                                                 {QStringLiteral("rename"), QStringLiteral("重命名")},
                                                 {QStringLiteral("format"), QStringLiteral("格式化")},
                                                 {QStringLiteral("eject"), QStringLiteral("安全弹出")},
                                                 {QStringLiteral("device"), QStringLiteral("设备信息")},
                                                 {QStringLiteral("save"), QStringLiteral("保存")}};
    for (int i = 0; i < buttons.size(); ++i) {
        TextImageButton *b = DiskToolsLook::smallButton(this, buttons[i].first, buttons[i].second);
        // "save" sits beside the name field: the field ends at kCardX + 226, the button starts at
        // kCardX + 234. The others form a row 86 apart, "open" at kCardX + 60 and "mount" at
        // kCardX + 146. Since "save" is last in the list, it leaves no gap in that row.
        if (buttons[i].first == QLatin1String("save"))
            b->move(kCardX + 234, 11);
        else
            b->move(kCardX + 60 + i * 86, 52);
        const QString id = buttons[i].first;
        connect(b, &FourStateImageButton::pressCompleted, this, [this, id] { Q_EMIT buttonPressed(id); });
        m_buttons << b;
    }
    refresh();
}

QLabel *VolumeCardView::label(const QString &identifier) const
{
    return findChild<QLabel *>(identifier, Qt::FindDirectChildrenOnly);
}

TextImageButton *VolumeCardView::button(const QString &identifier) const
{
    // refresh uses the result without a null check, so the identifiers listed there must match the
    // buttons' object names.
    return findChild<TextImageButton *>(identifier, Qt::FindDirectChildrenOnly);
}

void VolumeCardView::setSelected(bool selected, bool renameMode)
{
    m_selected = selected;
    // The owner's redraw passes the same rename flag to every card; only the selected one may act
    // on it.
    m_renameMode = selected && renameMode;
    refresh();
}

void VolumeCardView::refresh()
{
    // The new height moves the cards below, so the owner has to run its layout after a change of
    // selection.
    setFixedHeight(m_selected ? kSelectedHeight : kRowHeight);
    m_states = disktools::buttonStates(m_volume, m_renameMode);
    button(QStringLiteral("mount"))
        ->setTextWithName(m_states.mountShowsUnmount ? QStringLiteral("卸载") : QStringLiteral("装载"), 12);
    const QList<QPair<QString, bool>> enabled{{QStringLiteral("open"), m_states.open},
                                              {QStringLiteral("mount"), m_states.mount},
                                              {QStringLiteral("fristaid"), m_states.firstAid},
                                              {QStringLiteral("rename"), m_states.rename},
                                              {QStringLiteral("format"), m_states.format},
                                              {QStringLiteral("eject"), m_states.eject},
                                              {QStringLiteral("device"), !m_volume.deviceNode().isEmpty()},
                                              {QStringLiteral("save"), true}};
    for (const auto &e : enabled) {
        TextImageButton *b = button(e.first);
        b->setButtonEnabled(e.second);
        // "save" is always enabled and is governed by visibility alone: it shows only in rename
        // mode, while the other buttons show whenever the card is selected.
        b->setVisible(m_selected && (e.first == QLatin1String("save") ? m_renameMode : true));
    }
    // The name and place lines share their spot with the edit field, so one or the other is shown.
    m_name->setVisible(!m_renameMode);
    m_where->setVisible(!m_renameMode);
    m_edit->setVisible(m_renameMode);
    if (m_renameMode) {
        // Each refresh in rename mode overwrites the field, so text to be kept must be set as edit
        // text beforehand. An empty edit text falls back to the volume's name.
        m_edit->setText(m_editText.isEmpty() ? m_volume.volumeName : m_editText);
        m_edit->setFocus();
    } else {
        // Forgets the old text, so the next rename starts from the volume's name.
        m_editText.clear();
    }
    update();
}

void VolumeCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? getColor(255, 255, 255, 0.1) : getColor(50, 50, 61));
    // The widget is 4 pixels taller than the painted card, which leaves a gap to the next one.
    p.drawRoundedRect(QRectF(kCardX, 0, kCardWidth, height() - 4), 8, 8);
}

bool VolumeCardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress && m_renameMode) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            Q_EMIT renameCancelled();
            // True keeps the key from the line edit and from the window. The owner's redraw
            // deletes cards only later, so this object still exists when the signal returns.
            return true;
        }
        // Return commits the name, as the save button does.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Q_EMIT buttonPressed(QStringLiteral("save"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VolumeCardView::mousePressEvent(QMouseEvent *event)
{
    // Selection happens on the press, not the release; other mouse buttons do nothing.
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
}
