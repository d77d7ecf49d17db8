#pragma once

#include "platform/RunningProcesses.h"

// A process table that tests fill; terminate() removes the process and records it.
namespace platform {

class FakeRunningProcesses : public RunningProcesses
{
public:
    QList<RunningProcess> processes;
    QList<qint64> terminated;

    QList<RunningProcess> list() const override { return processes; }
    bool terminate(qint64 pid) override
    {
        for (int i = 0; i < processes.size(); ++i) {
            if (processes[i].pid == pid) {
                processes.removeAt(i);
                terminated << pid;
                return true;
            }
        }
        return false;
    }
};

} // namespace platform
