/*
 * Lists the current user's other processes by walking /proc, and ends one on request with SIGTERM.
 * Processes may vanish during the walk, so an entry that can no longer be read is skipped and the
 * list goes on.
 */
#include "platform/RunningProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class ProcRunningProcesses : public RunningProcesses
{
public:
    QList<RunningProcess> list() const override
    {
        QList<RunningProcess> result;
        const uid_t me = getuid();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            // Only the folders named by a number are processes.
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok || pid <= 0 || pid == getpid())
                continue;
            const QByteArray dir = "/proc/" + entry.toLatin1();
            struct stat st;
            if (stat(dir.constData(), &st) != 0 || st.st_uid != me)
                continue;
            // A process that has ended but not been reaped yet runs nothing.
            QFile stat(QString::fromLatin1(dir + "/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray fields = stat.read(4096);
            // The name in parentheses may itself hold blanks or a ")", so the last one is looked
            // for. In "42 (a) b) S 1" the state "S" stands two characters after it.
            const int close = fields.lastIndexOf(')');
            if (close < 0 || close + 2 >= fields.size() || fields.at(close + 2) == 'Z' || fields.at(close + 2) == 'X')
                continue;
            RunningProcess p;
            p.pid = pid;
            p.uid = st.st_uid;
            char target[4096];
            const ssize_t n = readlink((dir + "/exe").constData(), target, sizeof target - 1);
            // readlink adds no end mark, so its count gives the length. Where the link cannot be
            // read, the kernel's short name serves, which may be cut to 15 characters.
            if (n > 0) {
                QString exe = QFile::decodeName(QByteArray(target, int(n)));
                // An executable replaced by an upgrade shows as "PATH (deleted)".
                if (exe.endsWith(QLatin1String(" (deleted)")))
                    exe.chop(10);
                p.program = QFileInfo(exe).fileName();
            } else {
                QFile comm(QString::fromLatin1(dir + "/comm"));
                if (comm.open(QIODevice::ReadOnly))
                    p.program = QString::fromLocal8Bit(comm.readAll().trimmed());
            }
            if (!p.program.isEmpty())
                result << p;
        }
        return result;
    }

    // Zero or a negative number would signal whole process groups. True means the signal was sent,
    // not that the process has ended.
    bool terminate(qint64 pid) override { return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0; }
};

} // namespace

RunningProcesses &RunningProcesses::system()
{
    // Built on first use and shared by all callers; it holds no state of its own.
    static ProcRunningProcesses instance;
    return instance;
}

} // namespace platform
