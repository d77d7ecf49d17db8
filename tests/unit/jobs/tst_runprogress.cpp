#include "TestSupport.h"

#include "core/jobs/RunProgress.h"

#include <QCoreApplication>

class TestRunProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The time left is told only once the run has gone 3 s and 1 %, from the
    // rate measured since its first byte; before that it says it is still
    // estimating. The share never falls and is 1 only when the run is done.
    void timeLeftAndShare()
    {
        struct Step {
            qint64 done;
            qint64 elapsedMs;
            bool finished;
            double fraction;
            qint64 secondsLeft;
        };
        const qint64 total = 100000;
        const QList<Step> steps{
            {0, 0, false, 0.0, -1},
            {0, 2000, false, 0.0, -1},         // a walk before the first byte: not work
            {500, 2500, false, 0.005, -1},     // the first byte: the rate starts here
            {900, 3000, false, 0.009, -1},     // 3 s gone, short of 1 %
            {1500, 3500, false, 0.015, 99},    // 1 % in 1 s since the first byte: 98.5 s left
            {1400, 3600, false, 0.015, 109},   // a count that falls back moves nothing back; time went on
            {50500, 53000, false, 0.505, 50},  // half in 50.5 s: 49.5 s more
            {100000, 60000, false, 0.9999, 1}, // all counted, not yet done
            {100000, 61000, true, 1.0, 0},
        };
        RunProgressTracker tracker;
        for (const Step &s : steps) {
            const RunProgress p = tracker.update(2, 7, s.done, total, false, s.finished, s.elapsedMs);
            QVERIFY2(qAbs(p.fraction - s.fraction) < 1e-9, qPrintable(QString::number(p.fraction)));
            QCOMPARE(p.secondsLeft, s.secondsLeft);
            QCOMPARE(p.bytesTotal, total);
        }
    }

    // A run that stops short of 3 s (a small erase) never shows a guess.
    void aShortRunNeverGuesses()
    {
        RunProgressTracker tracker;
        QCOMPARE(tracker.update(1, 1, 60000, 100000, false, false, 1500).secondsLeft, qint64(-1));
        QCOMPARE(tracker.update(1, 1, 99000, 100000, false, false, 2900).secondsLeft, qint64(-1));
    }

    void texts_data()
    {
        QTest::addColumn<RunProgress>("progress");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("bytes");
        RunProgress p;
        p.pass = 2;
        p.passes = 7;
        p.bytesDone = 1200000000;
        p.bytesTotal = 3600000000;
        p.fraction = 1.0 / 3;
        QTest::newRow("a pass") << p << "第 2 次，共 7 次"
                                << "已处理 1.20 GB，共 3.60 GB（33.33%）";
        p.fraction = 0.99999;
        QTest::newRow("short of the end by a hair") << p << "第 2 次，共 7 次"
                                                    << "已处理 1.20 GB，共 3.60 GB（99.99%）";
        p.verifying = true;
        p.fraction = 1.0;
        p.bytesDone = p.bytesTotal;
        QTest::newRow("reading back") << p << "第 2 次，共 7 次：读回校验"
                                      << "已处理 3.60 GB，共 3.60 GB（100%）";
        p.bytesKnown = false;
        p.verifying = false;
        p.fraction = 0.425;
        QTest::newRow("size not known") << p << "第 2 次，共 7 次"
                                        << "已处理 42.50%";
        RunProgress start;
        QTest::newRow("before the first pass") << start << "第 1 次，共 1 次"
                                               << "已处理 0 字节，共 0 字节（0.00%）";
    }

    void texts()
    {
        QFETCH(RunProgress, progress);
        QFETCH(QString, pass);
        QFETCH(QString, bytes);
        QCOMPARE(RunProgressText::pass(progress), pass);
        QCOMPARE(RunProgressText::bytes(progress), bytes);
        QCOMPARE(RunProgressText::line(progress), pass + QStringLiteral("　") + bytes);
    }

    void timeLeftTexts()
    {
        QCOMPARE(RunProgressText::timeLeft(-1), QStringLiteral("正在估算…"));
        QCOMPARE(RunProgressText::timeLeft(59), QStringLiteral("不到 1 分钟"));
        QCOMPARE(RunProgressText::timeLeft(61), QStringLiteral("约 2 分钟"));
        QCOMPARE(RunProgressText::timeLeft(3600), QStringLiteral("约 1 小时"));
        QCOMPARE(RunProgressText::timeLeft(3600 + 25 * 60), QStringLiteral("约 1 小时 25 分钟"));
    }
};

DRAVONI_TEST_MAIN(TestRunProgress, QCoreApplication)
#include "tst_runprogress.moc"
