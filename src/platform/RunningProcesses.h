#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// The processes running on this machine, as far as the browser cleaner needs
// them: which program each one runs, and a way to ask one to end.
namespace platform {

struct RunningProcess {
    qint64 pid = 0;
    uid_t uid = 0;
    QString program; // the file name of the executable (/proc/PID/exe), else the command name
};

class RunningProcesses
{
public:
    virtual ~RunningProcesses() = default;
    // The processes of the user this program runs as; others' are not ours to close.
    virtual QList<RunningProcess> list() const = 0;
    // Sends the default termination signal (SIGTERM); true when it was delivered.
    virtual bool terminate(qint64 pid) = 0;

    // /proc on Linux.
    static RunningProcesses &system();
};

} // namespace platform
