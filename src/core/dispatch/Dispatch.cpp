/*
 * Runs closures either on the Qt application's thread, through its event loop, or on one of two
 * lazily created pools. Without a QCoreApplication, closures meant for the main thread are
 * dropped. Delayed calls are armed on that thread too.
 */
#include "core/dispatch/Dispatch.h"

#include "core/dispatch/Timing.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace dispatch {
namespace {

QThreadPool &pool(Priority priority)
{
    static QThreadPool *defaultPool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        return p;
    }();
    static QThreadPool *backgroundPool = [] {
        auto *p = new QThreadPool;
        // With 6 ideal threads this gives 3 against the default pool's 6; with 2, the floors give
        // 2 and 4.
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount() / 2));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return priority == Priority::Background ? *backgroundPool : *defaultPool;
}

} // namespace

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void onMain(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void onMainSync(std::function<void()> fn)
{
    // A blocking queued call to the caller's own thread would deadlock, so fn runs directly here.
    if (isMainThread()) {
        fn();
        return;
    }
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

void async(Priority priority, std::function<void()> fn)
{
    pool(priority).start(std::move(fn));
}

void after(int nominalMs, std::function<void()> fn)
{
    auto arm = [nominalMs, fn = std::move(fn)]() mutable {
        QTimer::singleShot(Timing::ms(nominalMs), QCoreApplication::instance(), std::move(fn));
    };
    // Off the main thread, the delay starts only once the event loop reaches the posted call.
    if (isMainThread())
        arm();
    else
        onMain(std::move(arm));
}

void waitForIdle()
{
    pool(Priority::Default).waitForDone();
    pool(Priority::Background).waitForDone();
}

} // namespace dispatch
