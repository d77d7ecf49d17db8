#pragma once

#include "core/browser/BrowerObj.h"
#include "core/jobs/CancelToken.h"
#include "platform/RunningProcesses.h"

#include <QList>

// Which browsers are running, and closing them before their files are read
// or changed: a browser writes its databases while it runs and on exit.
namespace RunningBrowsers {

struct Running {
    BrowserKind kind;
    qint64 pid;
    QString program;
};

// The processes of these kinds of browser.
QList<Running> find(const QList<BrowserKind> &kinds, const platform::RunningProcesses &processes);
// The kinds of the browser nodes that a clean would touch (not deselected).
QList<BrowserKind> selectedKinds(const BrowserTree &tree);

// Sends each process the termination signal, then waits up to waitMs for all
// of them to be gone. True when none of them runs any more.
bool close(const QList<Running> &running, platform::RunningProcesses &processes, int waitMs,
           const CancelToken &cancel);

} // namespace RunningBrowsers
