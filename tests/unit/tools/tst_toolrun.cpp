/*
 * Runs real system tools through ToolRun and checks what comes back: output and error text, exit
 * code, and whether the tool started, crashed, timed out or had its output cut off. Most cases are
 * small shell scripts passed through sh(), each made to end in one particular way. Marker files in
 * a temporary directory show whether a command inside a script was reached, which the collected
 * output alone would not prove.
 */
#include "TestSupport.h"

#include "core/tools/ToolRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

class TestToolRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;

    // The script is one argument to the shell and needs no further quoting.
    static ToolResult sh(const QString &script, int timeoutMs = -1)
    {
        return ToolRun::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeoutMs);
    }

private Q_SLOTS:
    // Runs once before the tests; returning a failure here stops them all, since the marker files
    // need the directory.
    void initTestCase() { QVERIFY(m_work.isValid()); }

    void endings_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("success") << "printf answer" << QByteArray("answer") << QByteArray() << 0 << false << true;
        QTest::newRow("failure with both channels")
            << "printf half; printf 'Could not find disk' >&2; exit 3" << QByteArray("half")
            << QByteArray("Could not find disk") << 3 << false << false;
        // $$ is the shell's own process id, so the tool itself dies from the signal. There is no
        // real exit code then, and -1 is expected; the output written before is kept.
        QTest::newRow("killed by a signal")
            << "printf x; kill -SEGV $$" << QByteArray("x") << QByteArray() << -1 << true << false;
        // More on standard error than a pipe holds, before any output: the
        // run must keep reading it or both sides would wait for ever.
        QTest::newRow("much on standard error") << "head -c 300000 /dev/zero >&2; printf done" << QByteArray("done")
                                                << QByteArray(300000, '\0') << 0 << false << true;
    }

    void endings()
    {
        QFETCH(QString, script);
        const ToolResult r = sh(script);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        // QTEST fetches the expected value from the column of that name, so the other columns need
        // no QFETCH.
        QTEST(r.standardOutput, "out");
        QTEST(r.standardError, "err");
        QTEST(r.exitCode, "exitCode");
        QTEST(r.crashed, "crashed");
        QTEST(r.succeeded(), "succeeded");
    }

    void argumentsReachTheToolAsTheyStand()
    {
        // If a shell ever read the arguments, the touch in the second one would create this file.
        const QString marker = m_work.filePath(QStringLiteral("ran"));
        const QStringList args{QStringLiteral("a b"),
                               QStringLiteral("It's \"odd\"; $(touch ") + marker + QStringLiteral(")"),
                               QStringLiteral("*"), QString(), QStringLiteral("磁盘")};
        // printf repeats its format for each argument, so the brackets show where each begins and
        // ends. The empty argument must appear as [] and not vanish, and * must not become a list
        // of files.
        const ToolResult r = ToolRun::run(QStringLiteral("/usr/bin/printf"),
                                          QStringList{QStringLiteral("[%s]")} + args);
        QVERIFY(r.succeeded());
        QByteArray expected;
        for (const QString &a : args)
            expected += '[' + a.toUtf8() + ']';
        QCOMPARE(r.standardOutput, expected);
        QVERIFY(!QFile::exists(marker));
    }

    void chunksArriveWhileTheToolRuns()
    {
        // The whole-volume wipe waits for the one chunk "Mounting disk" and
        // must see it before the tool ends.
        const QString later = m_work.filePath(QStringLiteral("later"));
        // Filled by the callback while run() is still at work, so these must be declared before
        // and outlive the call.
        QList<QByteArray> chunks;
        bool seenWhileRunning = false;
        // The pauses keep the three texts apart, because writes that follow closely may be read as
        // one chunk. The file is created half a second after "Mounting disk", so its absence in
        // the callback proves that the chunk came early.
        ToolRun run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf Started; sleep 0.3; printf 'Mounting disk'; sleep 0.5; "
                                                  "touch '%1'; printf Finished")
                                       .arg(later)});
        run.streamOutput([&](const QByteArray &chunk) {
            chunks << chunk;
            if (chunk == "Mounting disk")
                seenWhileRunning = !QFile::exists(later);
        });
        const ToolResult r = run.run();
        QVERIFY(r.succeeded());
        // Streamed output goes to the callback alone and is not collected in the result as well.
        QVERIFY(r.standardOutput.isEmpty());
        QCOMPARE(chunks.join(), QByteArray("StartedMounting diskFinished"));
        QVERIFY(chunks.contains("Mounting disk"));
        QVERIFY(seenWhileRunning);
    }

    void timeoutStopsTheTool()
    {
        const QString after = m_work.filePath(QStringLiteral("after"));
        // The limit is 300 ms against a sleep of 20 s. Output from before the stop is kept, and
        // the touch after the sleep is never reached.
        const ToolResult r = sh(QStringLiteral("printf begun; sleep 20; touch '%1'").arg(after), 300);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.standardOutput, QByteArray("begun"));
        QVERIFY(!QFile::exists(after));
    }

    void toolThatClosesItsOutputEarly()
    {
        // Standard output closed, standard error still written, the tool
        // still running: everything is collected and the end is seen.
        const ToolResult r = sh(QStringLiteral("printf early; exec 1>&-; sleep 0.3; printf late >&2; exit 4"));
        QCOMPARE(r.standardOutput, QByteArray("early"));
        QCOMPARE(r.standardError, QByteArray("late"));
        QCOMPARE(r.exitCode, 4);
    }

    void missingToolNeverStarts()
    {
        // A tool that could not be started is told apart from one that failed by started being
        // false. An empty program name is treated the same way.
        const ToolResult r = ToolRun::run(m_work.filePath(QStringLiteral("no-such-tool")), {});
        QVERIFY(!r.started);
        QVERIFY(!r.succeeded());
        QVERIFY(!ToolRun::run(QString(), {}).started);
    }

    void outputBeyondTheLimitIsCutOff()
    {
        // Sixteen bytes are written against a limit of ten: the first ten are kept, and the flag
        // tells the caller that the text is incomplete.
        const ToolResult r = ToolRun(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("printf 0123456789abcdef")})
                                 .setOutputLimit(10)
                                 .run();
        QVERIFY(r.outputCutOff);
        QCOMPARE(r.standardOutput, QByteArray("0123456789"));
    }
};

DRAVONI_TEST_MAIN(TestToolRun, QCoreApplication)
#include "tst_toolrun.moc"
