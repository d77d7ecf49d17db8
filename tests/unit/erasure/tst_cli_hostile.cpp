// dravoni-cli met with names a hostile user arranges: a ".." after a link, an
// export onto a planted link, a history file that is a pipe, names holding
// terminal escapes.
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace ErasureFixtures;

namespace {

int cli(const QStringList &args, QByteArray *out, const QString &workingDir = QString(), int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(workingDir);
    p.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
            QStringList{args.first(), QStringLiteral("--resources"), TestSupport::resourcesDir()} + args.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        *out = p.readAll();
        return -2;
    }
    *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString database()
{
    return TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
}

// The key of the newest run, from the listing's first line.
QString newestKey()
{
    QByteArray out;
    if (cli({QStringLiteral("history")}, &out) != 0)
        return QString();
    return QString::fromUtf8(out.left(out.indexOf('\n')));
}

} // namespace

class TestCliHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QFile::remove(database());
        QVERIFY(QFile::copy(TestSupport::buildDir() + QStringLiteral("/dist/DataBase.db"), database()));
        QFile::setPermissions(database(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // "link/../secret.txt" names the secret.txt beside the link's target, as
    // the kernel resolves it; the file of that name beside the link is not it.
    void dotDotAfterALinkIsResolvedAsTheKernelDoes()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/dots-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real/sub"))));
        const QString named = makeFile(dir.filePath(QStringLiteral("real/secret.txt")), 100, 'N');
        const QString beside = makeFile(dir.filePath(QStringLiteral("secret.txt")), 100, 'B');
        QVERIFY(QFile::link(QStringLiteral("real/sub"), dir.filePath(QStringLiteral("link"))));
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("erase"), QStringLiteral("link/../secret.txt")}, &out, dir.path()), 0);
        QVERIFY2(!QFileInfo::exists(named), out.constData());
        QCOMPARE(contents(beside), QByteArray(100, 'B'));
        QVERIFY2(out.contains("擦除成功 " + QFile::encodeName(named)), out.constData());
    }

    // An export onto a link is refused and the link's target keeps its
    // content; an export to a plain name still works.
    void exportOntoALinkIsRefused()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/export-XXXXXX"));
        const QString erased = makeFile(dir.filePath(QStringLiteral("f.txt")), 10);
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("erase"), erased}, &out), 0);
        const QString key = newestKey();
        QVERIFY(!key.isEmpty());
        const QString target = makeFile(dir.filePath(QStringLiteral("precious.conf")), 50, 'P');
        const QString link = dir.filePath(QStringLiteral("report.html"));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), key, link}, &out), 1);
        QVERIFY2(out.contains("link"), out.constData());
        QCOMPARE(contents(target), QByteArray(50, 'P'));
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        const QString plain = dir.filePath(QStringLiteral("page.html"));
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), key, plain}, &out), 0);
        QVERIFY(contents(plain).contains(key.toUtf8()));
        // Written again over the page it wrote before.
        QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("export"), key, plain}, &out), 0);
        QVERIFY(contents(plain).contains(key.toUtf8()));
        QCOMPARE(entries(dir.path()).size(), 3);
    }

    // A history file that is a pipe is not opened (the open would wait for a
    // writer for ever): it is reported unreadable.
    void historyThatIsAPipeIsNotOpened()
    {
        QVERIFY(QFile::remove(database()));
        QCOMPARE(::mkfifo(QFile::encodeName(database()).constData(), 0600), 0);
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("history")}, &out, QString(), 20000), 1);
        QVERIFY2(out.contains("cannot be read"), out.constData());
        QVERIFY(QFile::remove(database()));
    }

    // A recorded name with a line break and an escape sequence cannot forge
    // a line of the listing.
    void listedNamesAreEscaped()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/names-XXXXXX"));
        const QString odd = makeFile(dir.filePath(QStringLiteral("x\n\x1b[2K    擦除成功\tfake")), 10);
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("erase"), odd}, &out), 0);
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QVERIFY2(!out.contains('\x1b'), out.constData());
        QCOMPARE(out.count("擦除成功"), 2);
        QVERIFY2(out.contains("x\\n\\x1b[2K    擦除成功\\tfake"), out.constData());

        // A row some other program wrote, with the raw characters in it.
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sqlite3"),
                     {database(), QStringLiteral("INSERT INTO TimeBase VALUES('2001-01-01 00-00-00','WipeFile');"
                                                 "INSERT INTO BaseTable VALUES('raw\x1b[1A\ry','s','擦除成功',"
                                                 "'2001-01-01 00-00-00');")}),
                 0);
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QVERIFY2(!out.contains('\x1b') && !out.contains('\r'), out.constData());
        QVERIFY2(out.contains("raw\\x1b[1A\\x0dy"), out.constData());
    }

    // Each recorded text as the listing shows it: valid characters as they
    // are, control characters escaped, and bytes that are no UTF-8 as the
    // screens decode them (never passed on raw to the terminal).
    void listedTextsAreDecodedOnce_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QByteArray>("listed"); // empty: as the screens decode it
        QTest::newRow("Chinese") << QByteArray("e69687e6a1a3") << QByteArray("文档");
        QTest::newRow("outside the BMP") << QByteArray("f09f9880") << QByteArray("\xf0\x9f\x98\x80");
        QTest::newRow("C1 control") << QByteArray("c2856b") << QByteArray("\\x85k");
        QTest::newRow("not UTF-8") << QByteArray("ff41") << QByteArray();
        QTest::newRow("overlong") << QByteArray("c0af") << QByteArray();
        QTest::newRow("surrogate") << QByteArray("eda080") << QByteArray();
        QTest::newRow("cut short") << QByteArray("41e4b8") << QByteArray();
        QTest::newRow("byte-order mark") << QByteArray("efbbbf41") << QByteArray();
    }
    void listedTextsAreDecodedOnce()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QByteArray, listed);
        if (listed.isEmpty())
            listed = QString::fromUtf8(QByteArray::fromHex(hex)).toUtf8();
        const QString sql = QStringLiteral("INSERT INTO TimeBase VALUES('2001-01-01 00-00-00','WipeFile');"
                                           "INSERT INTO BaseTable VALUES(CAST(X'%1' AS TEXT),'s','擦除成功',"
                                           "'2001-01-01 00-00-00');")
                                .arg(QString::fromLatin1(hex));
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {database(), sql}), 0);
        QByteArray out;
        QCOMPARE(cli({QStringLiteral("history")}, &out), 0);
        QCOMPARE(out, QByteArray("2001-01-01 00-00-00\n    擦除成功\ts\t") + listed + '\n');
    }
};

DRAVONI_TEST_MAIN(TestCliHostile, QCoreApplication)
#include "tst_cli_hostile.moc"
