#pragma once

#include <QWidget>

class QLabel;

// A connector between two steps: dark until the step before it is done.
class StepLineView : public QWidget
{
    Q_OBJECT

public:
    explicit StepLineView(QWidget *parent = nullptr);
    void setDone(bool done);
    bool isDone() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_done = false;
};

// The three-step indicator of the Wipe Disk progress pages.
class StepProgressViewVC : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 730;
    static constexpr int kHeight = 80;

    explicit StepProgressViewVC(QWidget *parent = nullptr);

    void setLabelString(const QString &label1, const QString &label2, const QString &label3);
    // 1, 2 or 3; any other value changes nothing.
    void runProgressStep(int step);

    int currentStep() const { return m_step; }
    QString label(int index) const;     // 1..3
    QString imageName(int index) const; // 1..3: "step", "step_loading" or "step_ok"
    bool lineDone(int index) const;     // 1..2

private:
    void setImage(int index, const QString &name);

    QLabel *m_labels[3] = {};
    QLabel *m_images[3] = {};
    QString m_imageNames[3];
    StepLineView *m_lines[2] = {};
    int m_step = 0;
};
