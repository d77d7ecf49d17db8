// The settings file on a file system that runs full while it is written: the
// write must fail, say so, and leave the old file as it was.
#include "TestSupport.h"

#include "core/settings/Plist.h"
#include "core/settings/SettingsFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Gives the tool's exit code, or -1 when it can't start, crashes or takes over a minute, so a
// comparison with 0 catches those failures too.
int run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// An unreadable file gives the same empty array as an empty one, so a caller comparing two reads
// must first check that one is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSettingsFs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // Set before the mount is tried and read by cleanup() to undo it; empty means there is nothing
    // to unmount.
    QString m_mount;
    // Stays empty in the tmpfs row, which needs no loop device.
    QString m_loop;

    // Fills the file system up to its last byte.
    void fill()
    {
        QFile filler(m_mount + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'f');
        // QFile buffers writes, so flush() is what makes a full file system show. The loop ends
        // when a 4096-byte block no longer fits; the single-byte writes to the second file then
        // use up any smaller remainder.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile tail(m_mount + QStringLiteral("/tail"));
        QVERIFY(tail.open(QIODevice::WriteOnly));
        while (tail.write("t", 1) == 1 && tail.flush()) {
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("mounting a small file system needs root");
        QVERIFY(m_work.isValid());
    }

    void cleanup()
    {
        // Unmount first: a loop device can't be released while a file system on it is mounted.
        if (!m_mount.isEmpty())
            run(QStringLiteral("umount"), {m_mount});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        // Cleared so that a row failing early does not undo the previous row's mount again.
        m_mount.clear();
        m_loop.clear();
        platform::setResourcesDir(TestSupport::resourcesDir());
    }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::newRow("tmpfs") << "tmpfs";
        QTest::newRow("ext4") << "ext4";
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QString, fs);
        m_mount = m_work.filePath(fs);
        QVERIFY(QDir().mkpath(m_mount));
        if (fs == QLatin1String("tmpfs")) {
            QCOMPARE(run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                   QStringLiteral("size=256k"), QStringLiteral("tmpfs"), m_mount}),
                     0);
        } else {
            const QString image = m_work.filePath(QStringLiteral("small.img"));
            QFile img(image);
            QVERIFY(img.open(QIODevice::WriteOnly) && img.resize(4 * 1024 * 1024));
            img.close();
            // The target is a regular file and not a block device, hence -F.
            QCOMPARE(run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}), 0);
            QProcess losetup;
            losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
            QVERIFY(losetup.waitForFinished());
            // Kept in the member at once, so that cleanup() detaches the device even if the mount
            // below fails.
            m_loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
            QVERIFY(m_loop.startsWith(QLatin1String("/dev/loop")));
            QCOMPARE(run(QStringLiteral("mount"), {m_loop, m_mount}), 0);
        }
        const QString settings = m_mount + QStringLiteral("/DravoniBase.plist");
        QVERIFY(QFile::copy(TestSupport::cleanResource(QStringLiteral("DravoniBase.plist")), settings));
        platform::setResourcesDir(m_mount);
        // Proves that the settings resolve to the small file system; otherwise the full disk would
        // not be tested at all.
        QCOMPARE(SettingsFile::path(), settings);
        const QByteArray before = readAll(settings);
        QVERIFY(!before.isEmpty());
        fill();

        // A value far bigger than what is left.
        QVariantMap links = SettingsFile::value(QStringLiteral("Link")).toMap();
        links.insert(QStringLiteral("Padding"), QString(64 * 1024, QLatin1Char('p')));
        // Emptied here so that a line found after the write can only come from that write.
        TestSupport::clearLog();
        QVERIFY(!SettingsFile::setValue(QStringLiteral("Link"), links));
        QVERIFY(!TestSupport::logLines().isEmpty());
        QCOMPARE(readAll(settings), before);
        // No half-written replacement left beside it.
        QStringList left = QDir(m_mount).entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed to catch a dot-named temporary; directories are not, which
        // leaves out ext4's lost+found. Sorting by code unit puts the capital D first, as the
        // expected list has it.
        left.sort();
        QCOMPARE(left,
                 (QStringList{QStringLiteral("DravoniBase.plist"), QStringLiteral("filler"), QStringLiteral("tail")}));

        // With room again the same write goes through.
        QVERIFY(QFile::remove(m_mount + QStringLiteral("/filler")));
        QVERIFY(SettingsFile::setValue(QStringLiteral("Link"), links));
        QCOMPARE(SettingsFile::value(QStringLiteral("Link")).toMap(), links);
    }
};

DRAVONI_TEST_MAIN(TestSettingsFs, QCoreApplication)
#include "tst_settings_fs.moc"
