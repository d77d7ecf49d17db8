#pragma once

#include <QAbstractButton>
#include <QString>

// One of the three round title-bar buttons ("close", "minimize", "zoom"). It
// shows its colour while its window is the active one, a grey disc otherwise,
// and its glyph while the pointer is over the title-bar strip.
class TitleBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TitleBarButton(const QString &idStr, QWidget *parent = nullptr);

    QString idStr() const { return m_idStr; }
    bool isActive() const { return m_active; }
    bool isHover() const { return m_hover; }
    void setActive(bool active);
    // The strip's pointer notifications; they count only in the active state.
    void hoverIn();
    void hoverOut();
    QString currentImageName() const;

    QSize sizeHint() const override { return QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_idStr;
    bool m_active = true;
    bool m_hover = false;
};
