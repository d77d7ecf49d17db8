#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

// A small window with an arrow that drops down from a point of another window
// and carries a picker or a menu.
//
// A menu closes when a choice is made, when the pointer leaves it, or two
// seconds after opening if the pointer never entered it. The open flag
// follows that rule: it is set while the popover is open and not entered,
// cleared once the pointer is inside, and a pending close only acts while it
// is set.
//
// A list holds the keyboard and the pointer while it is open, as a drop-down
// list does: its content takes every key, and it closes only when its
// content says so (a choice, Esc) or on a click outside it, which does
// nothing else. It never closes by itself.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAutoCloseMs = 2000;
    static constexpr int kArrowHeight = 10;
    static constexpr int kArrowWidth = 20;

    enum class Behaviour { Menu, List };

    // Takes content; the popover is a child window of anchorWindow.
    PopoverWindow(QWidget *content, QWidget *anchorWindow, Behaviour behaviour = Behaviour::Menu);
    ~PopoverWindow() override;

    // Shows the popover with the arrow's tip at anchorPoint (in anchorWindow's
    // coordinates). A menu sets the open flag and schedules the automatic
    // close; a list hands its content the keyboard.
    void popUp(const QPoint &anchorPoint);

    bool isOpenFlagSet() const { return m_openFlag; }
    // Shown and not closed yet.
    bool isOpen() const { return !m_closed && isVisible(); }
    Behaviour behaviour() const { return m_behaviour; }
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
    void closeEvent(QCloseEvent *event) override;

private:
    // The body with its arrow on top, in window coordinates.
    QPainterPath bubble() const;

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchorWindow;
    Behaviour m_behaviour;
    int m_arrowX = -1; // -1: the middle
    bool m_openFlag = false;
    bool m_closed = false;
};
