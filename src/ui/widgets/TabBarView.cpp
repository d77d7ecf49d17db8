/*
 * Lays out the three title-bar buttons and turns their clicks into window actions. Entering or
 * leaving the strip emits a signal that reaches all three buttons, so they change together
 * whichever one the pointer is on. Close and minimise act on the top-level window, each after an
 * optional step on the delegate or the content view.
 */
#include "ui/widgets/TabBarView.h"

#include "ui/widgets/TabBarViewDelegate.h"
#include "ui/widgets/TitleBarButton.h"

TabBarView::TabBarView(QWidget *parent)
    : QWidget(parent)
    , m_closeButton(new TitleBarButton(QStringLiteral("close"), this))
    , m_minButton(new TitleBarButton(QStringLiteral("minimize"), this))
    , m_zoomButton(new TitleBarButton(QStringLiteral("zoom"), this))
{
    // Three 12-pixel buttons at steps of 18 end at 36 + 12 = 48.
    setFixedSize(48, 16);
    m_closeButton->move(0, 2);
    m_minButton->move(18, 2);
    m_zoomButton->move(36, 2);
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_minButton->setToolTip(QStringLiteral("最小化"));

    // Minimise stays disabled until setMinAction turns it on.
    m_minButton->setEnabled(false);
    m_minButton->setActive(false);
    m_zoomButton->setEnabled(false);

    connect(m_closeButton, &QAbstractButton::clicked, this, &TabBarView::closeWindow);
    connect(m_minButton, &QAbstractButton::clicked, this, &TabBarView::minimizeWindow);
    for (TitleBarButton *b : {m_closeButton, m_minButton, m_zoomButton}) {
        connect(this, &TabBarView::mouseEntered, b, &TitleBarButton::hoverIn);
        connect(this, &TabBarView::mouseExited, b, &TitleBarButton::hoverOut);
    }
}

void TabBarView::setMinAction(bool enabled)
{
    m_minButton->setEnabled(enabled);
    m_minButton->setActive(true);
}

void TabBarView::enterEvent(QEnterEvent *event)
{
    Q_EMIT mouseEntered();
    QWidget::enterEvent(event);
}

void TabBarView::leaveEvent(QEvent *event)
{
    Q_EMIT mouseExited();
    QWidget::leaveEvent(event);
}

void TabBarView::closeWindow()
{
    // The delegate is told first, while the window is still open.
    if (m_delegate)
        m_delegate->closeWindowAction();
    window()->close();
}

void TabBarView::minimizeWindow()
{
    if (m_contentView)
        m_contentView->hide();
    window()->showMinimized();
}
