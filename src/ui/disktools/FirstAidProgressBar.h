#pragma once

#include <QWidget>

// The first aid's bar: a rounded track with the done part filled from the left.
class FirstAidProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit FirstAidProgressBar(QWidget *parent = nullptr);
    // percent 0..100
    void changeProgressValue(double percent);
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
};
