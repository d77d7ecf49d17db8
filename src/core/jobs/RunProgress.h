#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QString>

// What a long run (a File Eraser run, a free-space or a whole-volume wipe)
// shows while it goes, the same on every page and on the command line: the
// pass in hand, the bytes done of all the run will write and read back, and
// the time left once it can be told honestly.
struct RunProgress {
    int pass = 0;            // the pass in hand (of the file in hand), from 1; 0 before the first
    int passes = 0;          // of the standard carried out
    bool verifying = false;  // the last pass is being read back
    qint64 bytesDone = 0;    // written (all passes counted) and read back so far
    qint64 bytesTotal = 0;   // all the run writes and reads back; 0 while unknown
    double fraction = 0.0;   // of bytesTotal; never falls, and is 1 only once the run is done
    qint64 secondsLeft = -1; // from the rate measured so far; -1 while it cannot be told yet
    bool bytesKnown = true;  // false: the counts are shares of a whole whose size is not known
    bool operator==(const RunProgress &o) const = default;
};

Q_DECLARE_METATYPE(RunProgress)

// Turns a run's counts, as it reports them, into what is shown. The time left
// is told once the run has gone kMinElapsedMs and kMinFraction of its work,
// from the rate since its first byte (a walk before the writes is not work
// the rest of the run repeats); earlier it would be a guess.
class RunProgressTracker
{
public:
    static constexpr qint64 kMinElapsedMs = 3000;
    static constexpr double kMinFraction = 0.01;
    // Short of the end: a run whose counts are all in is still flushing,
    // recording, removing what it wrote.
    static constexpr double kShortOfEnd = 0.9999;

    RunProgressTracker() { m_clock.start(); }

    // done of total bytes; finished: nothing is left to do at all.
    RunProgress update(int pass, int passes, qint64 done, qint64 total, bool verifying, bool finished = false)
    {
        return update(pass, passes, done, total, verifying, finished, m_clock.elapsed());
    }
    // The same with the time since the run began given, for tests.
    RunProgress update(int pass, int passes, qint64 done, qint64 total, bool verifying, bool finished,
                       qint64 elapsedMs);
    // Whether the next counts are bytes (true) or shares of an unknown size.
    void setBytesKnown(bool known) { m_bytesKnown = known; }
    const RunProgress &last() const { return m_last; }

private:
    QElapsedTimer m_clock;
    qint64 m_firstMs = -1; // when the first byte was reported
    double m_firstFraction = 0;
    bool m_bytesKnown = true;
    RunProgress m_last;
};

// The Chinese texts of a run's progress, for every page and the command line.
namespace RunProgressText {
// "第 2 次，共 7 次"; "第 7 次，共 7 次：读回校验" while the last pass is read back.
QString pass(const RunProgress &p);
// "已处理 1.20 GB，共 3.60 GB（33.33%）", or "已处理 33.33%" when the size is
// not known; rounded down, so a run short of its end never reads 100 %.
QString bytes(const RunProgress &p);
// The two together, as a page's progress line shows them.
QString line(const RunProgress &p);
// "正在估算…", "不到 1 分钟", "约 5 分钟", "约 1 小时 25 分钟".
QString timeLeft(qint64 seconds);
} // namespace RunProgressText
