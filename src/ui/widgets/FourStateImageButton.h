#pragma once

#include <QPushButton>
#include <QString>

class QPainter;

// A push button drawn from up to four images named after one base (normal,
// pressed, hover, disabled), with an enabled flag of its own: while that flag
// is off the button looks disabled and ignores every press, even when Qt still
// reports it enabled (screens switch it off during a run without losing the
// Qt state they set up).
class FourStateImageButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Look { Normal, Active, Hover, Disabled };

    explicit FourStateImageButton(QWidget *parent = nullptr);

    void setImageFromFileNormalName(const QString &normal, const QString &active, const QString &hover,
                                    const QString &disable);
    QString normalImageName() const { return m_normal; }
    QString activeImageName() const { return m_active; }
    QString hoverImageName() const { return m_hover; }
    QString disableImageName() const { return m_disable; }

    void setButtonEnabled(bool enabled);
    bool buttonEnabled() const { return m_ownEnabled; }
    bool isFocus() const { return m_isFocus; }
    void setIsFocus(bool focus);
    bool isTracking() const { return m_isTracking; }

    // The keyboard focus ring in the accent colour, drawn over a control's bounds.
    static void drawFocusRing(QPainter &p, const QRect &bounds, qreal radius);

    // The state the button is drawn in now, by the order of precedence:
    // disabled, pressed, pointer inside, at rest.
    Look look() const;
    // The image drawn for that state; empty when the state has none.
    QString currentImageName() const;

Q_SIGNALS:
    // A press and release went through while the button was enabled.
    void pressCompleted();

protected:
    // Where an image is drawn inside the button.
    virtual QRect imageRect(const QString &name) const = 0;
    // Called whenever the drawn state may have changed.
    virtual void lookChanged() {}
    // Images are clipped to a rounded rectangle of this radius (0: none).
    virtual qreal cornerRadius() const { return 0; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_normal, m_active, m_hover, m_disable;
    bool m_ownEnabled = true;
    bool m_isTracking = false;
    bool m_isFocus = false;
};
