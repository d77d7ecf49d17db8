#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class NavigationEntryDelegate;

// One entry of the main window's navigation column: icon and title, drawn
// highlighted while its module is shown and dimmed while navigation is locked.
class NavigationEntryView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 198;
    static constexpr int kHeight = 44;

    NavigationEntryView(const QString &title, const QString &icon, const QString &selectedIcon, int butTag,
                        QWidget *parent = nullptr);

    QString title() const { return m_title; }
    int butTag() const { return m_butTag; }
    bool isClick() const { return m_isClick; }
    void setIsClick(bool selected);
    bool isEnd() const { return m_isEnd; }
    void setIsEnd(bool enabled);
    void setDelegate(NavigationEntryDelegate *delegate) { m_delegate = delegate; }

    // The icon drawn now and the title's white opacity.
    QString currentIconName() const;
    qreal titleOpacity() const;
    // The font the title is drawn in, in the state the entry is in.
    QFont titleFont() const { return m_isClick ? m_selectedFont : m_font; }

    // The pointer is over an entry that would take a click.
    bool isHovered() const { return m_hovered && m_isEnd && !m_isClick; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    QString m_selectedIcon;
    int m_butTag;
    // Taken once: the faces come from the settings file, which a repaint
    // must not read.
    QFont m_selectedFont;
    QFont m_font;
    bool m_hovered = false;
    bool m_isClick = false;
    bool m_isEnd = true;
    NavigationEntryDelegate *m_delegate = nullptr;
};
