// The crypto-erase of a LUKS container, on a real container made by
// cryptsetup in an image file and on a loop device over one: afterwards the
// raw bytes of both headers and the keyslot area are zero, cryptsetup no
// longer sees a LUKS device, the encrypted data was not touched, and the
// run says that a header backup defeats it (which restoring one proves).
#include "LoopVolume.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using TestSupport::runTool;

namespace {

// 25165824 bytes. With a data offset of 16777216 this leaves 8 MiB for data, enough for the 4 MiB
// that Container writes there.
constexpr qint64 kImageBytes = 24 << 20;

// A LUKS2 container in an image file, with what is needed to judge a purge afterwards. The
// constructor cannot return a result, so a test must check ok before it uses the other fields.
struct Container {
    QString image, key, backup;
    // Where the encrypted data starts, in bytes. Both headers and the keyslot area lie before it.
    qint64 dataOffset = 0;
    // The whole image as it was before the purge, kept in memory for the comparison.
    QByteArray before;
    bool ok = false;

    // An early return leaves ok false. The object still counts as constructed, so the destructor
    // runs and removes whatever files were made.
    explicit Container(const QString &name)
    {
        image = TestSupport::homeDir() + QLatin1Char('/') + name + QStringLiteral(".img");
        key = image + QStringLiteral(".key");
        backup = image + QStringLiteral(".header");
        // cryptsetup does not overwrite an existing header backup, so one left by an earlier run
        // would make luksHeaderBackup fail.
        QFile::remove(backup);
        QFile k(key);
        if (!k.open(QIODevice::WriteOnly) || k.write("correct horse battery staple") < 0)
            return;
        // Closing flushes the key to the file before cryptsetup, a separate process, reads it.
        k.close();
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(kImageBytes))
            return;
        img.close();
        // pbkdf2 with few iterations: the key derivation's cost is not what is tested
        if (runTool(QStringLiteral("cryptsetup"),
                    {QStringLiteral("luksFormat"), QStringLiteral("--batch-mode"), QStringLiteral("--type"),
                     QStringLiteral("luks2"), QStringLiteral("--pbkdf"), QStringLiteral("pbkdf2"),
                     QStringLiteral("--pbkdf-force-iterations"), QStringLiteral("1000"), image, key})
            != 0)
            return;
        QByteArray dump;
        runTool(QStringLiteral("cryptsetup"), {QStringLiteral("luksDump"), image}, &dump);
        // "offset: 16777216 [bytes]" of the data segment
        const int at = int(dump.indexOf("offset:", dump.indexOf("Data segments:")));
        // The search starts at the "Data segments:" heading, so an earlier "offset:" is not taken
        // by mistake. Skipping the 7 characters of "offset:" leaves " 16777216 [bytes]", whose
        // first word becomes 16777216. Text that is no number gives 0, which keeps ok false.
        dataOffset = dump.mid(at + 7, 20).trimmed().split(' ').value(0).toLongLong();
        // the data area holds ciphertext: make it something to compare
        QFile w(image);
        // ReadWrite keeps the existing content, where WriteOnly alone would truncate the file and
        // lose the header. 16777216 + 4194304 = 20971520 is below the image size, so the file does
        // not grow.
        if (!w.open(QIODevice::ReadWrite) || !w.seek(dataOffset) || w.write(QByteArray(4 << 20, 'C')) < 0)
            return;
        w.close();
        // The backup is made just when the offset is usable, and ok needs both.
        ok = dataOffset > 0
             && runTool(QStringLiteral("cryptsetup"),
                        {QStringLiteral("luksHeaderBackup"), image, QStringLiteral("--header-backup-file"), backup})
                    == 0;
        // Read after the data area was filled, so the comparison covers those bytes as well.
        before = TestSupport::readWholeFile(image);
    }
    ~Container()
    {
        QFile::remove(image);
        QFile::remove(key);
        QFile::remove(backup);
    }
};

// Runs dravoni-cli, puts its exit code in rc and returns the JSON object it printed. args must not
// be empty, since its first entry decides whether the resources folder is added; it is taken by
// value because of that change.
QJsonObject runCli(QStringList args, int *rc)
{
    QByteArray out;
    if (args.first() == QLatin1String("purge"))
        args << QStringLiteral("--resources") << TestSupport::resourcesDir();
    *rc = runTool(TestSupport::binary(QStringLiteral("dravoni-cli")), args, &out);
    // Progress lines come first; the result object is the last line.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Relies on the object being on a single line. If the last line is no JSON object the result
    // is empty, and a lookup in it gives default values that the callers' comparisons reject.
    return QJsonDocument::fromJson(lines.last()).object();
}

} // namespace

// The exit codes expected here are 0 for a run that worked, 3 for a refusal, whose cause is in
// result.refusal, and 5 for a path that does not exist.
class PurgeLuksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // With a directory list findExecutable looks in those directories and not in PATH, so a
        // second call is needed for PATH.
        if (QStandardPaths::findExecutable(QStringLiteral("cryptsetup"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty()
            && QStandardPaths::findExecutable(QStringLiteral("cryptsetup")).isEmpty())
            QSKIP("cryptsetup is not installed");
        if (!TestSupport::isRoot())
            QSKIP("reading and writing the container's device needs root");
    }

    void erasesTheKeyMaterialOfAnImageAndOfALoopDevice_data()
    {
        // The column name must match the QFETCH variable in the test function. Both rows run the
        // same checks, and just the target differs.
        QTest::addColumn<bool>("loop");
        QTest::newRow("image file") << false;
        QTest::newRow("loop device") << true;
    }
    void erasesTheKeyMaterialOfAnImageAndOfALoopDevice()
    {
        QFETCH(bool, loop);
        Container c(loop ? QStringLiteral("luks-loop") : QStringLiteral("luks-file"));
        QVERIFY(c.ok);
        QString target = c.image;
        QString loopDevice;
        // Set up before the device exists: it captures by reference, so it sees the name assigned
        // later, and it does nothing for the image row. Being declared after c it runs before c is
        // destroyed, so the loop device is detached before the image is removed, also when a check
        // fails.
        const auto detach = qScopeGuard([&] {
            if (!loopDevice.isEmpty())
                runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loopDevice});
        });
        if (loop) {
            QByteArray out;
            QCOMPARE(
                runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), c.image}, &out), 0);
            // losetup --show prints the device it chose with a newline, for example
            // "/dev/loop0\n".
            loopDevice = QString::fromLocal8Bit(out).trimmed();
            target = loopDevice;

            // While a loop device reads the image, the image itself is in use.
            int rc = -1;
            // This refusal must leave the container intact, because the same one is examined and
            // purged below.
            const QJsonObject busy = runCli({QStringLiteral("purge"), c.image, QStringLiteral("--method"),
                                             QStringLiteral("crypto-erase"), QStringLiteral("--yes"),
                                             QStringLiteral("--json")},
                                            &rc);
            QCOMPARE(rc, 3);
            QCOMPARE(busy.value("result").toObject().value("refusal").toString(), QStringLiteral("in-use"));
        }

        int rc = -1;
        const QJsonObject info = runCli(
            {QStringLiteral("device"), QStringLiteral("info"), target, QStringLiteral("--json")}, &rc);
        QCOMPARE(rc, 0);
        QCOMPARE(info.value("schema").toInt(), 1);
        const QJsonObject facts = info.value("device").toObject();
        QVERIFY(facts.value("luks").toObject().value("present").toBool());
        // The program's own reading of the header has to agree with the offset cryptsetup
        // reported. JSON numbers are doubles, which hold a whole number of this size exactly.
        QCOMPARE(qint64(facts.value("luks").toObject().value("keyAreaEnd").toDouble()), c.dataOffset);
        // Compares the whole array, so any further method offered would fail the test.
        QCOMPARE(facts.value("methods").toArray(), QJsonArray{QStringLiteral("crypto-erase")});
        QCOMPARE(facts.value("media").toString(), loop ? QStringLiteral("virtual") : QStringLiteral("file"));

        const QJsonObject run = runCli({QStringLiteral("purge"), target, QStringLiteral("--method"),
                                        QStringLiteral("crypto-erase"), QStringLiteral("--yes"),
                                        QStringLiteral("--json")},
                                       &rc);
        QCOMPARE(rc, 0);
        const QJsonObject result = run.value("result").toObject();
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("purged"));
        QCOMPARE(result.value("verification").toString(), QStringLiteral("passed"));
        QVERIFY(run.value("caveats").toArray().first().toString().contains(QStringLiteral("luksHeaderBackup")));
        QVERIFY(run.value("recorded").toBool());

        // The raw image: every byte before the data is zero, the data is as it was.
        const QByteArray after = TestSupport::readWholeFile(c.image);
        // Checked first, so that a purge that cut or extended the image is noticed before its
        // parts are compared.
        QCOMPARE(after.size(), c.before.size());
        QCOMPARE(after.left(c.dataOffset), QByteArray(c.dataOffset, '\0'));
        QVERIFY(after.mid(c.dataOffset) == c.before.mid(c.dataOffset));
        QCOMPARE(runTool(QStringLiteral("cryptsetup"), {QStringLiteral("isLuks"), target}), 1);
        // Uses the right key file, so the failure comes from the lost header and not from a wrong
        // key. --test-passphrase tries the key without mapping a device.
        QCOMPARE(runTool(QStringLiteral("cryptsetup"), {QStringLiteral("open"), QStringLiteral("--test-passphrase"),
                                                        QStringLiteral("--key-file"), c.key, target}),
                 1);

        // What the run warned of: a header backup taken before opens it again.
        QCOMPARE(
            runTool(QStringLiteral("cryptsetup"), {QStringLiteral("luksHeaderRestore"), QStringLiteral("--batch-mode"),
                                                   target, QStringLiteral("--header-backup-file"), c.backup}),
            0);
        // The same command that failed above now succeeds, with just the header restored in
        // between.
        QCOMPARE(runTool(QStringLiteral("cryptsetup"), {QStringLiteral("open"), QStringLiteral("--test-passphrase"),
                                                        QStringLiteral("--key-file"), c.key, target}),
                 0);
    }

    void refusesADeviceWithAMountedVolume()
    {
        TestSupport::LoopVolume volume(QStringLiteral("ext4"), 32 << 20, QStringLiteral("purge-mounted"));
        QVERIFY(volume.ready());
        int rc = -1;
        // nvme-format does not fit a loop device either, but the refusal must be "mounted": the
        // mount is reported ahead of the unsuitable method.
        const QJsonObject run = runCli({QStringLiteral("purge"), volume.device(), QStringLiteral("--method"),
                                        QStringLiteral("nvme-format"), QStringLiteral("--yes"),
                                        QStringLiteral("--json")},
                                       &rc);
        QCOMPARE(rc, 3);
        const QJsonObject result = run.value("result").toObject();
        QCOMPARE(result.value("refusal").toString(), QStringLiteral("mounted"));
        // The reason must name the mount point, so that the user can see what to unmount.
        QVERIFY(result.value("reason").toString().contains(volume.mountPoint()));
    }

    void refusesWhatIsNoLuksContainer()
    {
        const QString plain = TestSupport::homeDir() + QStringLiteral("/plain.img");
        QFile f(plain);
        // 2 MiB of one letter, with no LUKS header at the start.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(2 << 20, 'P')) > 0);
        f.close();
        int rc = -1;
        const QJsonObject run = runCli({QStringLiteral("purge"), plain, QStringLiteral("--method"),
                                        QStringLiteral("crypto-erase"), QStringLiteral("--yes"),
                                        QStringLiteral("--json")},
                                       &rc);
        QCOMPARE(rc, 3);
        // The refusal concerns the method, as crypto-erase has no keys to destroy here; the file
        // is neither in use nor mounted.
        QCOMPARE(run.value("result").toObject().value("refusal").toString(), QStringLiteral("method"));
        // A refused purge must not have written a single byte.
        QCOMPARE(TestSupport::readWholeFile(plain), QByteArray(2 << 20, 'P'));
        // Nothing in this class creates this path. Just the exit code matters, so the returned
        // object is dropped.
        runCli({QStringLiteral("device"), QStringLiteral("info"), TestSupport::homeDir() + QStringLiteral("/none")},
               &rc);
        QCOMPARE(rc, 5);
        QFile::remove(plain);
    }
};

// No widgets are used here, so QCoreApplication is enough and the test needs no display.
DRAVONI_TEST_MAIN(PurgeLuksTest, QCoreApplication)
#include "tst_purge_luks.moc"
