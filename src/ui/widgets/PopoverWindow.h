#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

// A small window with an arrow that drops down from a point of another window
// and carries a picker or a menu. It closes when a choice is made, when the
// pointer leaves it, or two seconds after opening if the pointer never
// entered it. The open flag follows the pickers' rule: it is set while the
// popover is open and not entered, cleared once the pointer is inside, and a
// pending close only acts while it is set.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAutoCloseMs = 2000;
    static constexpr int kArrowHeight = 10;
    static constexpr int kArrowWidth = 20;

    // Takes content; the popover is a child window of anchorWindow.
    PopoverWindow(QWidget *content, QWidget *anchorWindow);
    ~PopoverWindow() override;

    // Shows the popover with the arrow's tip at anchorPoint (in anchorWindow's
    // coordinates), sets the open flag and schedules the automatic close.
    void popUp(const QPoint &anchorPoint);

    bool isOpenFlagSet() const { return m_openFlag; }
    // The content tells the popover where the pointer is (mouseEixtView:):
    // false when it entered, true when it left.
    void pointerExited(bool left);
    // Closes when the open flag is set; otherwise nothing happens.
    void closeIfFlagged();
    // A choice was made: closes at once.
    void closeNow();

    QWidget *content() const { return m_content; }
    // Where the arrow's tip stands, from the popover's left edge.
    int arrowX() const { return m_arrowX < 0 ? width() / 2 : m_arrowX; }

Q_SIGNALS:
    // Emitted once, when the popover has been closed and is about to go.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The body with its arrow on top, in window coordinates.
    QPainterPath bubble() const;

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchorWindow;
    int m_arrowX = -1; // -1: the middle
    bool m_openFlag = false;
    bool m_closed = false;
};
