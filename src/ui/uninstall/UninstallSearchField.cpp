/*
 * A line edit with a drawn frame that switches between two looks: resting, with the magnifier, and
 * active, with the clear button. Focus changes of the edit reach eventFilter(), which calls
 * showResting() to swap the icons and move the text. Typing is passed on as textChanged(), while
 * clear() reports through cleared() alone, so a listener has to handle both signals.
 */
#include "ui/uninstall/UninstallSearchField.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TCImageButton.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

UninstallSearchField::UninstallSearchField(QWidget *parent) : QWidget(parent)
{
    resize(180, 28);
    m_icon = new QLabel(this);
    m_icon->setGeometry(8, 6, 16, 16);
    m_icon->setPixmap(Images::pixmap(QStringLiteral("ic_search"), QSize(16, 16), devicePixelRatioF()));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchEdit"));
    m_edit->setFrame(false);
    m_edit->setFont(Fonts::light(14));
    m_edit->setPlaceholderText(QStringLiteral("搜索"));
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::PlaceholderText, getColor(255, 255, 255, 0.5));
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The focus goes to the inner edit, not to this widget, so its focus events have to be watched
    // from here.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &UninstallSearchField::textChanged);
    // Return also ends editing but leaves the focus in place; the field then stays active.
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        if (m_edit->text().isEmpty() && !m_edit->hasFocus())
            showResting(true);
    });

    m_clear = new TCImageButton(this);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_clear->setImageFromFileNormalName(QStringLiteral("ic_close"), QStringLiteral("ic_close_press"),
                                        QStringLiteral("ic_close_hover"), QStringLiteral("ic_close"));
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &TCImageButton::buttonClicked, this, [this] { clear(); });
    // Has to follow the creation of all three children, because it places and shows them.
    showResting(true);
}

QString UninstallSearchField::text() const
{
    return m_edit->text();
}

void UninstallSearchField::clear()
{
    // Without the blocker, emptying the edit would send textChanged() as well as cleared(). Focus
    // events are not signals and still reach the filter.
    const QSignalBlocker block(m_edit);
    m_edit->clear();
    m_edit->clearFocus();
    showResting(true);
    Q_EMIT cleared();
}

void UninstallSearchField::showResting(bool resting)
{
    const int h = height();
    m_icon->setVisible(resting);
    m_clear->setVisible(!resting);
    // At a width of 180 the text starts at 30 and is 122 wide at rest, or starts at 10 and is 142
    // wide when active. Both end at 152, ahead of the clear button at 156.
    m_edit->setGeometry(resting ? 30 : 10, 0, width() - (resting ? 30 : 10) - 28, h);
    m_clear->setGeometry(width() - 24, (h - 16) / 2, 16, 16);
}

bool UninstallSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // Losing the focus with text in the field keeps it active, so the clear button stays
        // within reach.
        if (event->type() == QEvent::FocusIn)
            showResting(false);
        else if (event->type() == QEvent::FocusOut && m_edit->text().isEmpty())
            showResting(true);
    }
    return QWidget::eventFilter(watched, event);
}

void UninstallSearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(getColor(255, 255, 255, m_edit->hasFocus() ? 0.35 : 0.15), 1));
    p.setBrush(getColor(255, 255, 255, 0.06));
    // The half pixel inset puts the one pixel outline on whole pixels and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
}
