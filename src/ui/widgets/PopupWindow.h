#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

// The borderless window that dialogs and notices are shown in: centred on the
// screen and run modally; closing it ends the modal run. The dialog's
// controller keeps it as its superDelegate and closes it from its buttons.
class PopupWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PopupWindow(QWidget *content, QWidget *parent = nullptr);

    // Centres the window on the screen of its parent (or the primary screen)
    // and runs it modally until it is closed.
    int runModal();
    void centerOnScreen();
    QWidget *content() const { return m_content; }
    // The button that Return presses (see DialogViewController::setReturnButton).
    void setReturnButton(QAbstractButton *button) { m_returnButton = button; }

    // The popup that a controller's view sits in, if any.
    static PopupWindow *of(QWidget *view);

    // The visible edge around the content, in pixels.
    static constexpr int kEdge = 1;
    static constexpr qreal kRadius = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content;
    QPointer<QWidget> m_scrim;
    QPointer<QAbstractButton> m_returnButton;
};
