// A search index that keeps a database for the user is asked to forget an
// erased file: tracker3's file miner, running on a session bus of the test's
// own, indexes a folder, and after the erase its index no longer names the file.
#include "TestSupport.h"

#include "core/traces/FileUri.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// Runs dravoni-cli's erase inside a private session bus and judges it by the text the session
// prints. The one test writes a file into a home of its own, points HOME and the XDG folders
// there, and starts tracker_session.sh with the file's URI and the erase command. Missing tools, a
// miner that does not start or a folder that was not indexed end in a skip, because the check
// after the erase means something only if the index named the file before.
class TestTracesIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trackerForgetsTheErasedFile()
    {
        for (const char *tool : {"tracker3", "dbus-run-session", "gsettings"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
        // The miner leaves every folder under /tmp alone, where the test's
        // home is; this home lies in /var/tmp and goes with the test.
        QTemporaryDir dir(QStringLiteral("/var/tmp/dravoni-index-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        // Non-ASCII letters, spaces and square brackets make the URI differ from the plain path,
        // so a plain comparison of the two would not find the file.
        const QString file = home + QStringLiteral("/Documents/年度 report [final].txt");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the report\n");
        f.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        // The keyfile backend keeps settings in a file below XDG_CONFIG_HOME, so nothing the
        // session sets reaches the settings of the account running the test.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        // A runtime folder is expected to belong to its user alone, hence mode 0700.
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess session;
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::MergedChannels);
        // The first "--" ends dbus-run-session's own options; the second parts the URI from the
        // command.
        session.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"),
                       QStringLiteral(DRAVONI_SOURCE_DIR "/tests/system/traces/tracker_session.sh"),
                       QString::fromUtf8(traces::fileUri(QFile::encodeName(file))), QStringLiteral("--"),
                       TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("erase"),
                       QStringLiteral("--resources"), TestSupport::resourcesDir(), file});
        QVERIFY(session.waitForFinished(180000));
        const QString said = QString::fromUtf8(session.readAll());
        if (session.exitCode() == 3)
            QSKIP(qPrintable(QStringLiteral("tracker3's miner does not start here: ") + said));
        // "not indexed before" contains "indexed before", so the first search alone would accept a
        // file that was never indexed.
        if (!said.contains(QStringLiteral("indexed before\n")) || said.contains(QStringLiteral("not indexed before")))
            QSKIP(qPrintable(QStringLiteral("tracker3 did not index the folder: ") + said));
        QVERIFY2(said.contains(QStringLiteral("erase exit 0")), qPrintable(said.right(700)));
        QVERIFY2(said.contains(QStringLiteral("已请求 tracker3 从搜索索引中删除")), qPrintable(said.right(700)));
        QVERIFY2(said.contains(QStringLiteral("搜索索引的数据库在下次整理之前可能仍保留文件名")),
                 qPrintable(said.right(700)));
        QVERIFY2(said.contains(QStringLiteral("not indexed after")), qPrintable(said.right(700)));
        QVERIFY(!QFile::exists(file));
    }
};

DRAVONI_TEST_MAIN(TestTracesIndex, QCoreApplication)
#include "tst_traces_index.moc"
