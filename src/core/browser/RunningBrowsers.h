#pragma once

#include "core/browser/BrowserNode.h"
#include "core/jobs/CancelToken.h"
#include "platform/RunningProcesses.h"

#include <QList>

// Which browsers are running, and closing them before their files are read
// or changed: a browser writes its databases while it runs and on exit.
namespace RunningBrowsers {

// A browser to look for: its name as the user knows it and the executables it runs as.
struct Watched {
    QString name;
    QStringList programs;
};

struct Running {
    QString name; // the browser's own name ("Chromium"), for the question to quit it
    qint64 pid;
    QString program;
};

// The processes of these browsers.
QList<Running> find(const QList<Watched> &browsers, const platform::RunningProcesses &processes);
// The browsers of the nodes that a clean would touch (not deselected).
QList<Watched> selectedBrowsers(const BrowserTree &tree);

// Sends each process the termination signal, then waits up to waitMs for all
// of them to be gone. True when none of them runs any more.
bool close(const QList<Running> &running, platform::RunningProcesses &processes, int waitMs, const CancelToken &cancel);

} // namespace RunningBrowsers
