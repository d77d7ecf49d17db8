#pragma once

#include <QWidget>

class TitleBarButton;
class TabBarViewDelegate;

// The title-bar strip of our frameless windows: close, minimise and zoom. All
// three light up together while the pointer is over the strip.
class TabBarView : public QWidget
{
    Q_OBJECT
public:
    explicit TabBarView(QWidget *parent = nullptr);

    TitleBarButton *closeButton() const { return m_closeButton; }
    TitleBarButton *minButton() const { return m_minButton; }
    TitleBarButton *zoomButton() const { return m_zoomButton; }

    void setDelegate(TabBarViewDelegate *delegate) { m_delegate = delegate; }
    TabBarViewDelegate *delegate() const { return m_delegate; }
    // The widget that minimising hides first (the window's content), so that a
    // restored window can show it again.
    void setContentView(QWidget *content) { m_contentView = content; }
    // Enables or disables the minimise button and shows it active.
    void setMinAction(bool enabled);

    QSize sizeHint() const override { return QSize(48, 16); }

Q_SIGNALS:
    void mouseEntered(); // "HMTrafficButtonMouseEnter"
    void mouseExited();  // "HMTrafficButtonMouseExit"

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void closeWindow();
    void minimizeWindow();

    TitleBarButton *m_closeButton;
    TitleBarButton *m_minButton;
    TitleBarButton *m_zoomButton;
    TabBarViewDelegate *m_delegate = nullptr;
    QWidget *m_contentView = nullptr;
};
