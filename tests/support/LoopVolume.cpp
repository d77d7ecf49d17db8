/*
 * Runs outside tools with a time limit and reads whole files for the tests, reporting failure as
 * -1 or an empty array.
 */
#include "LoopVolume.h"

#include <QFile>
#include <QProcess>

namespace TestSupport {

int runTool(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Also false at once for a program that could not start.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestSupport
