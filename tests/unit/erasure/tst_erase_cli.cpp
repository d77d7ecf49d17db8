#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/history/DoDataBase.h"
#include "core/settings/PublicUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace ErasureFixtures;

namespace {

int cli(const QStringList &args, QByteArray *out, const QString &workingDir = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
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
    const HistoryRuns runs = DoDataBase::returnDoDataBase().getAllData();
    if (runs.isEmpty())
        return {};
    if (key)
        *key = runs.lastKey();
    HistoryRun rows = runs.last();
    if (!rows.isEmpty() && rows.first().isTitle())
        rows.removeFirst();
    return rows;
}

} // namespace

class TestEraseCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QFile::remove(TestSupport::resourcesDir() + QStringLiteral("/DataBase.db"));
        QFile::copy(TestSupport::buildDir() + QStringLiteral("/resources/DataBase.db"),
                    TestSupport::resourcesDir() + QStringLiteral("/DataBase.db"));
    }

    // Every path gone: exit 0, and the run recorded as the File Eraser records it.
    void erasesAndRecords()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        const QString file = makeFile(dir.filePath(QStringLiteral("a b'\"c.txt")), 100);
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        makeFile(folder + QStringLiteral("/sub/x"), 10);
        PublicUtilities::writeUpDataHistoryStr(QStringLiteral("WipeFileHistory"), QStringLiteral("0"));
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("6"), file, folder, file}, &out), 0);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(folder));
        const HistoryRun rows = newestRun();
        const QString std6 = EraserStandards::name(6);
        QCOMPARE(rows, (HistoryRun{{file, std6, QStringLiteral("擦除成功")}, {folder, std6, QStringLiteral("擦除成功")}}));
        QCOMPARE(PublicUtilities::integerValue(PublicUtilities::getUpDataHistoryStr(QStringLiteral("WipeFileHistory"))),
                 qint64(1));
    }

    // "/" ends the batch; a folder holding something that could not be erased
    // stays and counts as failed; the exit status says so.
    void refusalsAndFailures()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        const QString first = makeFile(dir.filePath(QStringLiteral("first")), 10);
        const QString after = makeFile(dir.filePath(QStringLiteral("after")), 10);
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("erase"), first, QStringLiteral("/"), after}, &out), 1);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(after));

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
        QCOMPARE(newestRun().last(), (HistoryRow{folder, EraserStandards::currentName(), QStringLiteral("擦除失败")}));

        QCOMPARE(cli({QStringLiteral("erase"), dir.filePath(QStringLiteral("missing"))}, &out), 1);
        QCOMPARE(cli({QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("8"), after}, &out), 2);
        QVERIFY(QFileInfo::exists(after));

        // An empty argument is refused, never taken for the current folder.
        const QString cwd = dir.filePath(QStringLiteral("cwd"));
        QDir().mkpath(cwd);
        const QString kept = makeFile(cwd + QStringLiteral("/kept"), 10);
        QCOMPARE(cli({QStringLiteral("erase"), QString()}, &out, cwd), 1);
        QVERIFY2(out.contains("an empty argument"), out.constData());
        QCOMPARE(cli({QStringLiteral("erase"), QString(), after}, &out, cwd), 1);
        QVERIFY(!QFileInfo::exists(after));
        QCOMPARE(contents(kept), QByteArray(10, 'S'));
    }

    void historyListAndExport()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/cli-XXXXXX"));
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QVERIFY(out.contains("No erasure runs recorded."));
        const QString file = makeFile(dir.filePath(QStringLiteral("<x>&.txt")), 10);
        QCOMPARE(cli({QStringLiteral("erase"), file}, &out), 0);
        QString key;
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
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), QStringLiteral("1999-01-01 00-00-00"), page}, &out), 1);
    }
};

DRAVONI_TEST_MAIN(TestEraseCli, QCoreApplication)
#include "tst_erase_cli.moc"
