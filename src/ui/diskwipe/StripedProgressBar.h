#pragma once

#include <QTimer>
#include <QWidget>

// The progress pages' bar: a rounded track with an animated striped fill,
// value 0 to 1.
class StripedProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit StripedProgressBar(QWidget *parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_value = 0.01;
    int m_phase = 0;
    QTimer m_animation;
};
