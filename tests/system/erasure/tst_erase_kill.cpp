// dravoni-cli killed outright (SIGKILL: no handler runs, nothing is flushed)
// in the middle of a multi-pass file: the history it began must stay readable
// and say the file was not erased, the file must still be there, and the next
// run must erase it and be recorded beside the broken one.
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace {

QByteArray runCli(const QStringList &args, int *status)
{
    QProcess p;
    p.start(TestSupport::binary(QStringLiteral("dravoni-cli")), args);
    p.waitForFinished(300000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput() + p.readAllStandardError();
}

// Whether the bytes at offset are no longer the fixture's: the passes bypass
// the page cache, so a plain read sees what reached the file.
bool overwrittenAt(const QString &path, qint64 offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return false;
    const QByteArray got = f.read(4096);
    return !got.isEmpty() && got != QByteArray(got.size(), 'S');
}

} // namespace

constexpr int kMiB = 1024; // the file's size in MiB

class TestEraseKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedRunStaysConsistent()
    {
        const EraserStandards::Standard standard = EraserStandards::Standard::dod522022M();
        QCOMPARE(standard.passCount(), 3);
        const QString dir = TestSupport::homeDir() + QStringLiteral("/victim");
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/large.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray chunk(1 << 20, 'S');
            for (int i = 0; i < kMiB; ++i)
                QCOMPARE(f.write(chunk), qint64(chunk.size()));
        }
        const QString resources = TestSupport::resourcesDir();

        QProcess cli;
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                  {QStringLiteral("erase"), QStringLiteral("--standard"), QString::number(standard.index()),
                   QStringLiteral("--resources"), resources, file});
        QVERIFY(cli.waitForStarted());
        // Killed once the first pass has reached the end of the file, so the
        // kill lands inside a later pass with the file fully overwritten once.
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        const qint64 lastBlock = qint64(kMiB) * 1024 * 1024 - 4096;
        bool firstPassDone = false;
        while (!firstPassDone && clock.elapsed() < 120000 && cli.state() == QProcess::Running) {
            cli.waitForReadyRead(2);
            out += cli.readAll();
            firstPassDone = overwrittenAt(file, lastBlock);
        }
        QVERIFY2(firstPassDone && cli.state() == QProcess::Running, out.constData());
        ::kill(pid_t(cli.processId()), SIGKILL);
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
        QVERIFY2(!out.contains("擦除成功"), out.constData());

        // Not erased, so not removed: the user can still see and erase it.
        QVERIFY(QFileInfo::exists(file));

        int status = 0;
        QByteArray history = runCli({QStringLiteral("history"), QStringLiteral("--resources"), resources}, &status);
        QVERIFY2(status == 0, history.constData());
        const QByteArray failedLine = "擦除失败\t" + standard.name.toUtf8() + '\t' + QFile::encodeName(file);
        QVERIFY2(history.contains(failedLine), history.constData());
        QVERIFY2(!history.contains("擦除成功"), history.constData());

        // The next run starts from what the killed one left and completes.
        const QByteArray second = runCli({QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("0"),
                                          QStringLiteral("--resources"), resources, file},
                                         &status);
        QVERIFY2(status == 0, second.constData());
        QVERIFY2(second.contains("擦除成功 " + QFile::encodeName(file)), second.constData());
        QVERIFY(!QFileInfo::exists(file));

        history = runCli({QStringLiteral("history"), QStringLiteral("--resources"), resources}, &status);
        QVERIFY2(status == 0, history.constData());
        QVERIFY2(history.contains(failedLine), history.constData());
        QVERIFY2(history.contains("擦除成功\t" + EraserStandards::Standard::hmgIs5().name.toUtf8() + '\t'
                                  + QFile::encodeName(file)),
                 history.constData());
        // Two runs, each under its own key line.
        QCOMPARE(history.count("\n    "), qsizetype(2));
    }
};

DRAVONI_TEST_MAIN(TestEraseKill, QCoreApplication)
#include "tst_erase_kill.moc"
