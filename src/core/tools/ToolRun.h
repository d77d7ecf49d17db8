#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// What one run of a system tool left: whether it started, how it ended, what
// it printed.
struct ToolResult {
    bool started = false;
    bool timedOut = false; // killed because it ran over its time
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    bool outputCutOff = false; // printed more than the run keeps; the rest was dropped
    QByteArray standardOutput; // empty when the output was streamed
    QByteArray standardError;

    // Started, ran to its end by itself and exited with status 0.
    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs one system tool with an argument list, never through a shell: every
// argument reaches the tool as it stands. Blocks its thread until the tool
// ends (no event loop needed), so it belongs on a worker.
class ToolRun
{
public:
    using ChunkHandler = std::function<void(const QByteArray &chunk)>;

    ToolRun(QString program, QStringList arguments);

    // Kill the tool after this many milliseconds; negative waits for ever.
    ToolRun &setTimeout(int ms);
    // Hand standard output to handler in the chunks it arrives in, while the
    // tool runs, instead of keeping it.
    ToolRun &streamOutput(ChunkHandler handler);
    // The most standard output (and, separately, standard error) kept in memory.
    ToolRun &setOutputLimit(qsizetype bytes);

    ToolResult run();

    // The usual form: keep everything, wait for the end.
    static ToolResult run(const QString &program, const QStringList &arguments, int timeoutMs = -1);

    static constexpr qsizetype kDefaultOutputLimit = 64 * 1024 * 1024;

private:
    QString m_program;
    QStringList m_arguments;
    int m_timeoutMs = -1;
    qsizetype m_limit = kDefaultOutputLimit;
    ChunkHandler m_onChunk;
};
