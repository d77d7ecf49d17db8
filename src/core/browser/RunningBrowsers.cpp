#include "core/browser/RunningBrowsers.h"

#include <QThread>
#include <QElapsedTimer>

namespace RunningBrowsers {

QList<Running> find(const QList<BrowserKind> &kinds, const platform::RunningProcesses &processes)
{
    QList<Running> result;
    const QList<platform::RunningProcess> list = processes.list();
    for (BrowserKind kind : kinds) {
        const QStringList programs = BrowserKinds::programs(kind);
        for (const platform::RunningProcess &p : list) {
            if (programs.contains(p.program))
                result << Running{kind, p.pid, p.program};
        }
    }
    return result;
}

QList<BrowserKind> selectedKinds(const BrowserTree &tree)
{
    QList<BrowserKind> kinds;
    for (const auto &b : tree) {
        if (b->isSelect != 0 && !kinds.contains(b->kind))
            kinds << b->kind;
    }
    return kinds;
}

bool close(const QList<Running> &running, platform::RunningProcesses &processes, int waitMs,
           const CancelToken &cancel)
{
    for (const Running &r : running)
        processes.terminate(r.pid);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool anyLeft = false;
        const QList<platform::RunningProcess> now = processes.list();
        for (const Running &r : running) {
            for (const platform::RunningProcess &p : now)
                anyLeft = anyLeft || (p.pid == r.pid && p.program == r.program);
        }
        if (!anyLeft)
            return true;
        if (cancel.isCancelled() || timer.elapsed() >= waitMs)
            return false;
        QThread::msleep(100);
    }
}

} // namespace RunningBrowsers
