/*
 * Drives the dravoni-cli program as a child process and checks what it leaves behind: exit status,
 * printed text, files on disk, and the rows and reports in the history database. The child and the
 * test share that database through the resources folder, so a test first lets the child end and
 * then reads the history in its own process. Plain cases go through cli(), which blocks until the
 * program is done; tests that need several children at once, a signal or a shell start QProcess
 * themselves. newestRun() then picks the run to compare, and its key leads to the full report.
 */
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/history/DoDataBase.h"
#include "core/settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ErasureFixtures;

namespace {

// Runs the program to its end and returns its exit code, or -1 if the child crashed. The option
// --resources goes in right behind the subcommand, so {"erase", file} runs as: erase --resources
// <dir> file. That needs at least one argument, the subcommand. What *out held before is replaced,
// so one buffer can serve several calls.
int cli(const QStringList &args, QByteArray *out, const QString &workingDir = QString())
{
    QProcess p;
    // Both streams land in *out, so a test can look for a message without knowing whether it went
    // to stdout or stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // An empty string leaves the child in the test's own working directory.
    p.setWorkingDirectory(workingDir);
    p.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
            QStringList{args.first(), QStringLiteral("--resources"), TestSupport::resourcesDir()} + args.mid(1));
    p.waitForFinished(120000);
    *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The rows of the newest run, title row left out.
HistoryRun newestRun(QString *key = nullptr)
{
    // Runs are ordered by their key, a time written as text, so the last one is the newest. An
    // empty history gives an empty run and leaves *key as it was.
    const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
    if (runs.isEmpty())
        return {};
    if (key)
        *key = runs.lastKey();
    HistoryRun rows = runs.last();
    // Callers compare only item rows, so the title row is dropped here; a run without one passes
    // unchanged.
    if (!rows.isEmpty() && rows.first().isTitle())
        rows.removeFirst();
    return rows;
}

} // namespace

// The private slots are the tests. Qt Test calls init() before each of them, and once again for
// each row that a matching _data slot supplies.
class TestEraseCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh database for every row is what lets newestRun() mean the run just made, and lets
    // tests count runs exactly.
    void init() { QVERIFY(TestSupport::freshHistoryDatabase()); }

    // The run's report names what was carried out: the standard with its
    // passes, the read-back, the times, who and where, each item's size.
    void reportOfARun_data()
    {
        // The flags go to the program as they are. The text in the second column is expected
        // twice, for the whole run and for its single item.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("verification");
        QTest::newRow("verified") << QStringList{} << QStringLiteral("passed");
        QTest::newRow("--no-verify") << QStringList{QStringLiteral("--no-verify")} << QStringLiteral("not done");
    }

    void reportOfARun()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, verification);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        // 3 * 1024 * 1024 + 7 is 3145735 bytes, an odd length, so a size rounded to whole blocks
        // would not match the one expected in the report.
        const QString file = makeFile(dir.filePath(QStringLiteral("r.bin")), 3 * 1024 * 1024 + 7);
        QByteArray out;
        // Standard 5 makes three passes here. The flags stand between the standard and the file;
        // with no flags the read-back is expected to happen by default.
        QCOMPARE(cli(QStringList{QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("5")} + flags
                         + QStringList{file},
                     &out),
                 0);
        QVERIFY2(out.contains("3 passes"), out.constData());
        QString key;
        newestRun(&key);
        // A report is found by the key of its run. The optional has to be checked before the
        // comparisons below reach through it.
        const std::optional<RunReport> r = DoDataBase::returnDoDataBase().readReport(key);
        QVERIFY(r.has_value());
        QCOMPARE(r->kind, QStringLiteral("WipeFile"));
        QCOMPARE(r->standardIndex, 5);
        QCOMPARE(r->standardName, EraserStandards::Standard::ar38019().name);
        QCOMPARE(r->passes, (QStringList{"random", "0x55", "0xAA"}));
        QCOMPARE(r->passesWritten, 3);
        QCOMPARE(r->verifyRequested, flags.isEmpty());
        QCOMPARE(r->verification, verification);
        QVERIFY(r->started.isValid() && r->ended.isValid() && r->started <= r->ended);
        QVERIFY(!r->host.isEmpty());
        // The name is pinned only when the tests run as root; for another user no fixed value is
        // expected.
        QCOMPARE(r->user, TestSupport::isRoot() ? QStringLiteral("root") : r->user);
        QCOMPARE(r->items.size(), 1);
        QCOMPARE(r->items[0].path, file);
        QCOMPARE(r->items[0].size, qint64(3 * 1024 * 1024 + 7));
        QCOMPARE(r->items[0].result, QStringLiteral("擦除成功"));
        QCOMPARE(r->items[0].outcome, QStringLiteral("erased"));
        QCOMPARE(r->items[0].passesWritten, 3);
        QCOMPARE(r->items[0].verification, verification);
        QCOMPARE(r->verificationMethod, flags.isEmpty() ? QStringLiteral("full read-back") : QStringLiteral("none"));
        QCOMPARE(r->outcome, QStringLiteral("erased"));
        QCOMPARE(r->sanitization, QStringLiteral("Clear"));
        // Method and, further down, volume name stay empty for a run over files, while the disks
        // that held them are still listed.
        QVERIFY(r->method.isEmpty());
        // The tool that ran, this very build, and who ran it.
        QCOMPARE(r->toolName, QStringLiteral("Dravoni"));
        QCOMPARE(r->toolVersion, QStringLiteral(DRAVONI_VERSION));
        QCOMPARE(r->toolBuild.size(), 40);
        QVERIFY(!r->operatorName.isEmpty());
        // The disk that held the file, as the kernel names it.
        QVERIFY(!r->media.isEmpty());
        QVERIFY(r->media.first().disk.startsWith(QStringLiteral("/dev/")));
        QVERIFY(r->media.first().size > 0);
        QVERIFY(!r->media.first().type.isEmpty());
        QVERIFY(r->volumeName.isEmpty());
    }

    // Erases started together are all recorded, each under a second of its
    // own taken at once, each with its real start and end in its report.
    void erasesStartedTogetherAreAllRecorded()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        constexpr int kRuns = 6;
        std::vector<std::unique_ptr<QProcess>> runs;
        QStringList files;
        for (int i = 0; i < kRuns; ++i)
            files << makeFile(dir.filePath(QStringLiteral("together-%1").arg(i)), 4096);
        // All six children are started before the first wait. Waiting inside this loop would run
        // them one after another, and they would no longer compete for the same second.
        for (const QString &file : std::as_const(files)) {
            // QProcess can be neither copied nor moved, so the vector holds owning pointers. If a
            // check returns early, they also end the children still running.
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                     {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(), file});
            runs.push_back(std::move(p));
        }
        for (const std::unique_ptr<QProcess> &p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAll().constData());
        }
        // Read only once all children have ended. Two runs stored under one key would show up as
        // fewer than six entries.
        const HistoryRuns recorded = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(recorded.size(), kRuns);
        QStringList erased;
        for (auto run = recorded.cbegin(); run != recorded.cend(); ++run) {
            // One run a key: its title row and its one file.
            QCOMPARE(run.value().size(), 2);
            erased << run.value().at(1).item;
            const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(run.key());
            QVERIFY(report.has_value());
            QVERIFY(report->started.isValid() && report->started <= report->ended);
            // The key is never earlier than the run's start.
            QVERIFY(DoDataBase::timeKey(report->started) <= run.key());
        }
        // The keys follow the order in which the runs were recorded, which need not be the order
        // of starting, so the names are sorted. The list files is in that order already because
        // the numbers have one digit; with eleven runs, together-10 would sort before together-2
        // and files would need sorting too.
        erased.sort();
        QCOMPARE(erased, files);
    }

    // Every path gone: exit 0, and the run recorded as the File Eraser records it.
    void erasesAndRecords()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        // A space and both kinds of quote have to reach the program and the history unchanged.
        const QString file = makeFile(dir.filePath(QStringLiteral("a b'\"c.txt")), 100);
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        makeFile(folder + QStringLiteral("/sub/x"), 10);
        // Set to 0 before the child starts, so the value read back afterwards shows exactly what
        // this one run added.
        SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("0"));
        QByteArray out;
        // The file is named twice on purpose: the second mention adds no row and does not turn the
        // status into a failure.
        QCOMPARE(
            cli({QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("6"), file, folder, file}, &out),
            0);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(folder));
        const HistoryRun rows = newestRun();
        const QString std6 = EraserStandards::Standard::dodEce().name;
        QCOMPARE(rows,
                 (HistoryRun{{file, std6, QStringLiteral("擦除成功")}, {folder, std6, QStringLiteral("擦除成功")}}));
        // The counter goes up by one for the run, although two items were erased.
        QCOMPARE(SettingsFile::integerValue(SettingsFile::value(QStringLiteral("WipeFileHistory"))), qint64(1));
    }

    // "/" ends the batch; a folder holding something that could not be erased
    // stays and counts as failed; the exit status says so.
    void refusalsAndFailures()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        const QString first = makeFile(dir.filePath(QStringLiteral("first")), 10);
        const QString after = makeFile(dir.filePath(QStringLiteral("after")), 10);
        QByteArray out;
        // The root stands between two files to show that order matters: the one before it is gone,
        // the one after it is untouched, and the status is 1 although something was erased.
        QCOMPARE(cli({QStringLiteral("erase"), first, QStringLiteral("/"), after}, &out), 1);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(after));

        // A named pipe cannot be erased, so the folder keeps it and stays, while the plain file
        // beside it still goes. The failure is reported for the folder that was named.
        const QString folder = dir.filePath(QStringLiteral("withpipe"));
        QDir().mkpath(folder);
        const QString pipe = folder + QStringLiteral("/pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        makeFile(folder + QStringLiteral("/plain"), 10);
        QCOMPARE(cli({QStringLiteral("erase"), folder}, &out), 1);
        QVERIFY2(out.contains("擦除失败 " + QFile::encodeName(folder)), out.constData());
        QVERIFY(QFileInfo::exists(pipe));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/plain")));
        // Runs recorded within one second share their key; this run's row is the last.
        QCOMPARE(newestRun().last(), (HistoryRow{folder, EraserStandards::stored().name, QStringLiteral("擦除失败")}));

        // Nothing named is there: not found; nothing changed: refused.
        QCOMPARE(cli({QStringLiteral("erase"), dir.filePath(QStringLiteral("missing"))}, &out), 5);
        // Standard 8 is refused with status 2, and the file named with it is still there
        // afterwards.
        QCOMPARE(cli({QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("8"), after}, &out), 2);
        QVERIFY(QFileInfo::exists(after));

        // An empty argument is refused, never taken for the current folder.
        const QString cwd = dir.filePath(QStringLiteral("cwd"));
        // The child gets a folder of its own to run in, holding one file. Were the empty argument
        // resolved to the current folder, that file would be lost and the last check would show
        // it.
        QDir().mkpath(cwd);
        const QString kept = makeFile(cwd + QStringLiteral("/kept"), 10);
        // Alone, the empty argument gives status 3. Beside a real path it gives 1: the other path
        // is erased all the same, and the run still counts as not fully done.
        QCOMPARE(cli({QStringLiteral("erase"), QString()}, &out, cwd), 3);
        QVERIFY2(out.contains("an empty argument"), out.constData());
        QCOMPARE(cli({QStringLiteral("erase"), QString(), after}, &out, cwd), 1);
        QVERIFY(!QFileInfo::exists(after));
        // makeFile() fills with 'S' unless told otherwise, so ten of them mean the file was not
        // written to.
        QCOMPARE(contents(kept), QByteArray(10, 'S'));
    }

    // Starts from the empty database made by init(), so the first listing has to say there are no
    // runs and still end with 0.
    void historyListAndExport()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QVERIFY(out.contains("No erasure runs recorded."));
        // The characters <, > and & are special in HTML, so the exported page has to hold them as
        // entities.
        const QString file = makeFile(dir.filePath(QStringLiteral("<x>&.txt")), 10);
        QCOMPARE(cli({QStringLiteral("erase"), file}, &out), 0);
        QString key;
        // The same key heads the run in the listing, selects it for export and appears in the
        // page.
        newestRun(&key);
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QVERIFY2(out.startsWith(key.toUtf8() + "\n    擦除成功\t"), out.constData());
        const QString page = dir.filePath(QStringLiteral("page.html"));
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), key, page}, &out), 0);
        QFile f(page);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray html = f.readAll();
        QVERIFY(html.contains("&lt;x&gt;&amp;.txt"));
        QVERIFY(html.contains(key.toUtf8()));
        // A key in the right form that names no run gives 5, the status also used for a path that
        // does not exist.
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), QStringLiteral("1999-01-01 00-00-00"), page},
                     &out),
                 5);
    }

    // An interrupt stops the file in progress within a chunk: the file stays,
    // the run is recorded with what happened, the status says interrupted.
    void interruptMidFileIsRecorded_data()
    {
        // The expected status follows the shell's rule of 128 plus the signal number: SIGINT is 2
        // and gives 130, SIGTERM is 15 and gives 143.
        QTest::addColumn<int>("signo");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }

    // Starts the program directly, since cli() would return only after the end, too late to send a
    // signal.
    void interruptMidFileIsRecorded()
    {
        QFETCH(int, signo);
        QFETCH(int, status);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        // 256 << 20 is 256 MiB. With the many Gutmann passes of standard 7 this keeps the erase
        // busy long enough for the signal to arrive in the middle of it.
        const QString big = makeFile(dir.filePath(QStringLiteral("big.bin")), 256 << 20);
        const QString small = makeFile(dir.filePath(QStringLiteral("small")), 10);
        QProcess p;
        p.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                 QStringLiteral("--standard"), QStringLiteral("7"), big, small});
        QVERIFY(p.waitForStarted());
        // The first progress line names the big file: its passes are under way.
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until the name shows. The loop also ends
        // when the child closes or stays silent for a minute, and the next check then prints what
        // came.
        while (!out.contains("big.bin") && p.waitForReadyRead(60000))
            out += p.readAllStandardOutput();
        QVERIFY2(out.contains("big.bin"), out.constData());
        QCOMPARE(::kill(pid_t(p.processId()), signo), 0);
        QVERIFY(p.waitForFinished(60000));
        // A normal exit shows that the program handled the signal and ended by itself; a child
        // killed by the signal would count as crashed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QVERIFY(QFileInfo::exists(big));
        // The second file was not reached, so its bytes are unchanged, yet it gets a failed row
        // like the first.
        QCOMPARE(contents(small), QByteArray(10, 'S'));
        const QString name = EraserStandards::Standard::gutmann().name;
        QCOMPARE(newestRun(),
                 (HistoryRun{{big, name, QStringLiteral("擦除失败")}, {small, name, QStringLiteral("擦除失败")}}));
    }

    // A reader that goes away never stops the erase: every entry is erased
    // and recorded, and the status is still the erase's own.
    void closedPipeDoesNotStopTheErase()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        QStringList files;
        for (int i = 0; i < 20; ++i)
            files << makeFile(dir.filePath(QStringLiteral("f%1").arg(i)), 4096);
        // Single quotes keep the shell from splitting the paths; this holds as long as no path
        // contains a single quote itself.
        QStringList quoted;
        for (const QString &f : std::as_const(files))
            quoted << QLatin1Char('\'') + f + QLatin1Char('\'');
        // After one line head leaves and the pipe has no reader, so later output meets a closed
        // pipe. PIPESTATUS[0], a bash feature, is the status of the erase; the plain status of the
        // pipeline would be that of head.
        const QString script = QStringLiteral(
                                   "'%1' erase --resources '%2' %3 | head -1 >/dev/null; exit ${PIPESTATUS[0]}")
                                   .arg(TestSupport::binary(QStringLiteral("dravoni-cli")), TestSupport::resourcesDir(),
                                        quoted.join(QLatin1Char(' ')));
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        for (const QString &f : std::as_const(files))
            QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
        QCOMPARE(newestRun().size(), 20);
        QCOMPARE(newestRun().last().result, QStringLiteral("擦除成功"));
    }

    // A name with a newline or bytes that are not UTF-8 is printed escaped,
    // and only that name is erased.
    void oddNamesArePrintedEscaped()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        const QByteArray base = QFile::encodeName(dir.path());
        // The two names differ only at the end: a lone byte 0xff, which is not valid UTF-8, and
        // the three bytes of U+FFFD. Decoding the first and encoding it again would give the
        // second, so a program that did so would erase the wrong file.
        const QByteArray odd = base + "/two\nlines\xff";
        const QByteArray lookAlike = base + "/two\nlines\xef\xbf\xbd";
        for (const QByteArray &path : {odd, lookAlike}) {
            // QFile takes its names as QString, which could not carry the lone byte, so the files
            // are made with plain system calls.
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "marker", 6), ssize_t(6));
            ::close(fd);
        }
        // Through bash, so the argument reaches the program as raw bytes.
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // printf in the shell turns \n into a newline and the octal \377 into byte 0xff. Command
        // substitution strips newlines at the end only, so the one inside the name survives, and
        // the double quotes keep the name one argument.
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("'%1' erase --resources '%2' \"$(printf '%3/two\\nlines\\377')\"")
                                           .arg(TestSupport::binary(QStringLiteral("dravoni-cli")),
                                                TestSupport::resourcesDir(), dir.path())});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAll();
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(::access(odd.constData(), F_OK) != 0);
        QVERIFY(::access(lookAlike.constData(), F_OK) == 0);
        // Expected here are the visible characters backslash, n and backslash, x, f, f, followed
        // by the real newline that ends the line.
        QVERIFY2(out.contains("擦除成功 " + base + "/two\\nlines\\xff\n"), out.constData());
        QVERIFY2(!out.contains("two\nlines"), out.constData());
    }

    // An unreadable history is said to be unreadable, never empty.
    void unreadableHistoryIsNotEmpty()
    {
        // Two kinds of unreadable history are tried in turn: the database file missing, then a
        // file in its place that is no database.
        const QString db = TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
        QByteArray out;
        QVERIFY(QFile::remove(db));
        QCOMPARE(cli({QStringLiteral("history")}, &out), 1);
        QVERIFY2(out.contains("cannot be read") && !out.contains("No erasure runs recorded."), out.constData());
        makeFile(db, 4096, 'x');
        QCOMPARE(cli({QStringLiteral("history")}, &out), 1);
        QVERIFY2(out.contains("cannot be read"), out.constData());
        // The erase itself goes on, and says the run was not recorded.
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        const QString file = makeFile(dir.filePath(QStringLiteral("f")), 10);
        // The status is 1 although the file is gone, because a run that left no record does not
        // count as a full success.
        QCOMPARE(cli({QStringLiteral("erase"), file}, &out), 1);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY2(out.contains("could not be recorded"), out.constData());
    }
};

// The class uses Q_OBJECT inside a source file, so the output of moc has to be included right
// below.
DRAVONI_TEST_MAIN(TestEraseCli, QCoreApplication)
#include "tst_erase_cli.moc"
