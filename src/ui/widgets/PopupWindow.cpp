#include "ui/widgets/PopupWindow.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/TextImageButton.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

PopupWindow::PopupWindow(QWidget *content, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_content(content)
{
    // Opaque, with the rounded shape cut by a mask: a window system without
    // a compositor draws it exactly as one with.
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        setFixedSize(content->size() + QSize(2 * kEdge, 2 * kEdge));
        // A dialog that lays itself out again once it knows more (the facts
        // a device reported, a warning) resizes itself; the window follows.
        content->installEventFilter(this);
    }
}

void PopupWindow::resizeEvent(QResizeEvent *event)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    QDialog::resizeEvent(event);
}

void PopupWindow::showEvent(QShowEvent *event)
{
    // The window underneath steps back while the dialog is up: the shadow of
    // the dialog falls on it, drawn by that window itself.
    QWidget *under = parentWidget() ? parentWidget()->window() : nullptr;
    if (under && under->isVisible() && !m_scrim) {
        m_scrim = new QWidget(under);
        m_scrim->setObjectName(QStringLiteral("popupScrim"));
        m_scrim->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_scrim->setGeometry(under->rect());
        m_scrim->installEventFilter(this);
        m_scrim->show();
        m_scrim->raise();
    }
    // The window itself holds the focus at first: Qt would hand it to the
    // first control, and the focus ring would stand on a button the user
    // never went to. Escape still reaches the window; Tab starts at the first.
    setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void PopupWindow::hideEvent(QHideEvent *event)
{
    delete m_scrim;
    QDialog::hideEvent(event);
}

bool PopupWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize) {
        const QSize wanted = m_content->size() + QSize(2 * kEdge, 2 * kEdge);
        if (wanted != size()) {
            const QPoint centre = geometry().center();
            setFixedSize(wanted);
            if (isVisible())
                move(centre - QPoint(width() / 2, height() / 2));
        }
    }
    if (watched == m_scrim && event->type() == QEvent::Paint) {
        QPainter p(m_scrim);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_scrim->rect()), kRadius, kRadius);
        p.fillPath(shape, getColor(0, 0, 0, 0.45));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PopupWindow::centerOnScreen()
{
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

int PopupWindow::runModal()
{
    centerOnScreen();
    return exec();
}

PopupWindow *PopupWindow::of(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *popup = qobject_cast<PopupWindow *>(w))
            return popup;
    }
    return nullptr;
}

void PopupWindow::paintEvent(QPaintEvent *)
{
    // The content sits inside the edge, so nothing paints over it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), getColor(20, 20, 26));
    p.setPen(QPen(getColor(255, 255, 255, 0.22), 1));
    p.setBrush(Theme::window());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void PopupWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the dialog like its own cancel button (QDialog's reject).
    // Return presses the button the dialog named for it, else the button of
    // a notice that has only one; where there is a choice and none is named,
    // it must not press a button the user did not choose. A focused button
    // took its own Return before it came here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        auto pressable = [this](QAbstractButton *b) {
            auto *themed = qobject_cast<FourStateImageButton *>(b);
            return b && b->isVisibleTo(this) && b->isEnabled() && (!themed || themed->buttonEnabled());
        };
        if (m_returnButton) {
            if (pressable(m_returnButton))
                m_returnButton->click();
            return;
        }
        // The labelled buttons: an image button (a close cross) is no answer.
        QList<TextImageButton *> offered;
        for (TextImageButton *b : m_content->findChildren<TextImageButton *>()) {
            if (pressable(b))
                offered.append(b);
        }
        if (offered.size() == 1)
            offered.first()->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
