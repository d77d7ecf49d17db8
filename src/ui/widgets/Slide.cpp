#include "ui/widgets/Slide.h"

#include "core/dispatch/Timing.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {
const char kAnimationProperty[] = "dravoniSlideAnimation";
}

void Slide::placeWaiting(QWidget *page)
{
    if (!page)
        return;
    page->move(kWaitingX, page->y());
    page->show();
    // Out of sight but shown: Tab and the keyboard must not reach its
    // buttons until it slides in.
    page->setEnabled(false);
}

void Slide::slideTo(QWidget *page, int targetX, std::function<void()> done)
{
    if (!page)
        return;
    // A page can be asked to slide again before the previous slide ended (a
    // quick back and forth); the newer request wins and the older one's
    // completion is dropped, so a page is never hidden after it was shown.
    if (auto *running = page->property(kAnimationProperty).value<QPropertyAnimation *>()) {
        running->disconnect();
        running->stop();
        running->deleteLater();
    }
    auto *anim = new QPropertyAnimation(page, "pos", page);
    anim->setDuration(Timing::ms(kDurationMs));
    anim->setStartValue(page->pos());
    anim->setEndValue(QPoint(targetX, page->y()));
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    page->setProperty(kAnimationProperty, QVariant::fromValue(anim));
    QPointer<QWidget> guard(page);
    QObject::connect(anim, &QPropertyAnimation::finished, page, [guard, anim, done = std::move(done)] {
        if (guard) {
            guard->setProperty(kAnimationProperty, QVariant());
            guard->move(anim->endValue().toPoint());
        }
        anim->deleteLater();
        if (done)
            done();
    });
    anim->start();
}

void Slide::slideIn(QWidget *page, std::function<void()> done)
{
    if (!page)
        return;
    page->show();
    page->raise();
    page->setEnabled(true);
    slideTo(page, kShownX, std::move(done));
}

void Slide::slideOut(QWidget *page, std::function<void()> done)
{
    if (!page)
        return;
    QPointer<QWidget> guard(page);
    // On its way out it takes no more clicks or keys.
    page->setEnabled(false);
    slideTo(page, kWaitingX, [guard, done = std::move(done)] {
        if (guard)
            guard->hide();
        if (done)
            done();
    });
}
