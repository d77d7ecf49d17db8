#include "ui/widgets/PopupWindow.h"

#include "ui/widgets/Colors.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

PopupWindow::PopupWindow(QWidget *content, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        setFixedSize(content->size());
    }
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(getColor(255, 255, 255, 0.10), 1));
    p.setBrush(Theme::window());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void PopupWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the dialog like its own cancel button; Return must not
    // press a button the user did not choose.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
