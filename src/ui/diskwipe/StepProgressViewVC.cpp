/*
 * Shows three steps as icons with captions, joined by two lines. runProgressStep() recomputes all
 * icons and lines from the step number alone, so steps may be skipped or go backwards. Callers
 * count from 1, while the arrays count from 0.
 */
#include "ui/diskwipe/StepProgressViewVC.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"

#include <QLabel>
#include <QPainter>

StepLineView::StepLineView(QWidget *parent) : QWidget(parent) {}

void StepLineView::setDone(bool done)
{
    m_done = done;
    update();
}

void StepLineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_done ? QColor(18, 115, 239) : QColor(32, 32, 39));
}

namespace {
constexpr int kImage = 28;
// Spaced 200 apart, with the middle one at half of kWidth.
constexpr int kCentres[3] = {165, 365, 565};
} // namespace

StepProgressViewVC::StepProgressViewVC(QWidget *parent) : QWidget(parent)
{
    resize(kWidth, kHeight);
    for (int i = 0; i < 3; ++i) {
        m_images[i] = new QLabel(this);
        m_images[i]->setGeometry(kCentres[i] - kImage / 2, 4, kImage, kImage);
        m_labels[i] = new QLabel(this);
        m_labels[i]->setFont(Fonts::light(13));
        m_labels[i]->setAlignment(Qt::AlignCenter);
        m_labels[i]->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
        m_labels[i]->setGeometry(kCentres[i] - 90, 40, 180, 22);
        setImage(i + 1, QStringLiteral("step"));
    }
    for (int i = 0; i < 2; ++i) {
        m_lines[i] = new StepLineView(this);
        // Leaves 8 between line and icon: the first line starts at 165 + 14 + 8 = 187 and is 200 -
        // 28 - 16 = 156 wide, ending at 343, before the icon at 351. With y 17 and height 2 it is
        // centred on the icons.
        m_lines[i]->setGeometry(kCentres[i] + kImage / 2 + 8, 17, kCentres[i + 1] - kCentres[i] - kImage - 16, 2);
    }
}

void StepProgressViewVC::setLabelString(const QString &label1, const QString &label2, const QString &label3)
{
    m_labels[0]->setText(label1);
    m_labels[1]->setText(label2);
    m_labels[2]->setText(label3);
}

// For step 2 the icons become step_ok, step_loading and step, and only the first line is done.
// Step 3 leaves the last icon at step_loading; no value marks it as finished.
void StepProgressViewVC::runProgressStep(int step)
{
    if (step < 1 || step > 3)
        return;
    m_step = step;
    m_lines[0]->setDone(step >= 2);
    m_lines[1]->setDone(step >= 3);
    for (int i = 1; i <= 3; ++i)
        setImage(i, i < step    ? QStringLiteral("step_ok")
                    : i == step ? QStringLiteral("step_loading")
                                : QStringLiteral("step"));
}

QString StepProgressViewVC::label(int index) const
{
    return index >= 1 && index <= 3 ? m_labels[index - 1]->text() : QString();
}

QString StepProgressViewVC::imageName(int index) const
{
    return index >= 1 && index <= 3 ? m_imageNames[index - 1] : QString();
}

bool StepProgressViewVC::lineDone(int index) const
{
    return index >= 1 && index <= 2 && m_lines[index - 1]->isDone();
}

// Keeps the name beside the pixmap for imageName(). The index is not checked here, so it must be 1
// to 3.
void StepProgressViewVC::setImage(int index, const QString &name)
{
    m_imageNames[index - 1] = name;
    m_images[index - 1]->setPixmap(Images::pixmap(name, QSize(kImage, kImage), devicePixelRatioF()));
}
