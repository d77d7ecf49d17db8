/*
 * Swaps the one content widget and leaves movement, showing and hiding to Slide, whose waiting x
 * of 730 also decides isShown().
 */
#include "ui/widgets/SlidePanel.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Slide.h"

SlidePanel::SlidePanel(QWidget *parent) : QWidget(parent)
{
    DialogKit::styleModulePage(this);
    move(Slide::kWaitingX, 0);
    hide();
}

void SlidePanel::present(QWidget *content)
{
    // Presenting the widget already held must not delete it.
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    // Starting again from x = 730 makes an already shown panel slide in anew.
    Slide::placeWaiting(this);
    Slide::slideIn(this);
}

void SlidePanel::dismiss()
{
    Slide::slideOut(this);
}

bool SlidePanel::isShown() const
{
    return isVisible() && x() < Slide::kWaitingX;
}
