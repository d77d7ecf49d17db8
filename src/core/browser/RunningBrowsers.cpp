/*
 * Leads from the ticked rows of the browser tree to processes that have ended. selectedBrowsers
 * gives the programs to look for, find matches them against the process list, and close signals
 * what find returned and polls until it is gone.
 */
#include "core/browser/RunningBrowsers.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

namespace RunningBrowsers {

QList<Running> find(const QList<Watched> &browsers, const platform::RunningProcesses &processes)
{
    QList<Running> result;
    const QList<platform::RunningProcess> list = processes.list();
    QSet<qint64> seen;
    for (const Watched &w : browsers) {
        for (const platform::RunningProcess &p : list) {
            // seen spans all browsers: a process that fits two of them is reported once, under the
            // first.
            if (w.programs.contains(p.program) && !seen.contains(p.pid)) {
                seen.insert(p.pid);
                result << Running{w.name, p.pid, p.program};
            }
        }
    }
    return result;
}

QList<Watched> selectedBrowsers(const BrowserTree &tree)
{
    QList<Watched> list;
    QSet<QString> keys;
    for (const auto &b : tree) {
        // Partly ticked nodes count too; nodes sharing a key give one entry.
        if (b->tick != Tick::Unticked && !keys.contains(b->key)) {
            keys.insert(b->key);
            list << Watched{b->appName, b->programs};
        }
    }
    return list;
}

bool close(const QList<Running> &running, platform::RunningProcesses &processes, int waitMs, const CancelToken &cancel)
{
    for (const Running &r : running)
        processes.terminate(r.pid);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool anyLeft = false;
        const QList<platform::RunningProcess> now = processes.list();
        for (const Running &r : running) {
            // The program is compared as well, so a pid the system has given to another program
            // counts as gone.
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
