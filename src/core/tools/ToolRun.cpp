/*
 * Starts a program with its arguments, waits in the calling thread and returns what it printed and
 * how it ended. The setters return the object, so a run is built as a chain that ends in run().
 * There a loop waits in slices of 100 ms, drains both channels and looks at the exit and the
 * deadline. Streamed output goes to the handler; the rest passes through the size limit.
 */
#include "core/tools/ToolRun.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

namespace {
// How often a waiting run looks at its clock.
constexpr int kSliceMs = 100;

void keep(QByteArray *into, const QByteArray &bytes, qsizetype limit, bool *cutOff)
{
    // With a limit of 10 and 8 bytes held, room is 2: of 5 new bytes 2 are kept and the cut is
    // flagged.
    const qsizetype room = std::max<qsizetype>(0, limit - into->size());
    if (bytes.size() > room)
        *cutOff = true;
    into->append(bytes.left(room));
}
} // namespace

ToolRun::ToolRun(QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

ToolRun &ToolRun::setTimeout(int ms)
{
    m_timeoutMs = ms;
    return *this;
}

ToolRun &ToolRun::streamOutput(ChunkHandler handler)
{
    m_onChunk = std::move(handler);
    return *this;
}

ToolRun &ToolRun::setOutputLimit(qsizetype bytes)
{
    m_limit = bytes;
    return *this;
}

ToolResult ToolRun::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    return ToolRun(program, arguments).setTimeout(timeoutMs).run();
}

ToolResult ToolRun::run()
{
    ToolResult r;
    if (m_program.isEmpty())
        return r;
    QProcess p;
    p.setProgram(m_program);
    p.setArguments(m_arguments);
    // A tool that reads its input meets the end of it at once instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted(-1))
        return r;
    r.started = true;

    const QDeadlineTimer deadline = m_timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                    : QDeadlineTimer(m_timeoutMs);
    const auto drain = [&] {
        const QByteArray out = p.readAllStandardOutput();
        if (!out.isEmpty()) {
            if (m_onChunk)
                m_onChunk(out);
            else
                keep(&r.standardOutput, out, m_limit, &r.outputCutOff);
        }
        keep(&r.standardError, p.readAllStandardError(), m_limit, &r.outputCutOff);
    };
    for (;;) {
        // Wakes for output on either channel; QProcess buffers standard
        // error meanwhile, so a tool that only complains never blocks.
        QElapsedTimer waited;
        waited.start();
        if (!p.waitForReadyRead(kSliceMs) && waited.elapsed() < kSliceMs / 2 && p.state() != QProcess::NotRunning) {
            // Standard output is closed but the tool goes on: wait for its
            // end instead of spinning.
            p.waitForFinished(kSliceMs);
        }
        drain();
        if (p.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            r.timedOut = true;
            p.kill();
            p.waitForFinished(-1);
            break;
        }
    }
    // Takes what arrived between the last drain and the end, also after a kill.
    drain();
    r.crashed = !r.timedOut && p.exitStatus() == QProcess::CrashExit;
    // A killed or crashed tool has no exit status of its own, so -1 stands in.
    r.exitCode = (r.timedOut || r.crashed) ? -1 : p.exitCode();
    return r;
}
