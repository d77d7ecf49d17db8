// The purge's administrator step for real: polkitd on the system bus, our own
// action (its executable the build's dravoni-cli) and, in turn, no rule and a
// rule that grants it to nobody. Run as nobody, who may not open the device:
// without the grant the device's own answers are missing and the purge is
// refused with the image untouched; with it, pkexec starts the helper as root,
// which reads the container, erases its keys and reads them back.
#include "LoopVolume.h"
#include "PolkitSandbox.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using TestSupport::runTool;

class PurgePolkitTest : public QObject
{
    Q_OBJECT

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    QJsonObject asNobody(QStringList args, int *rc)
    {
        QByteArray out;
        if (args.first() == QLatin1String("purge"))
            args << QStringLiteral("--resources") << TestSupport::resourcesDir(); // root's: nobody records nothing
        *rc = TestSupport::runAsNobody(QStringList{QString::fromLocal8Bit(m_cli)} + args, &out);
        // Progress lines come first; the result object is the last line.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

    std::unique_ptr<TestSupport::PolkitSandbox> m_polkit;
    QString m_image, m_key, m_loop;
    QByteArray m_cli;
    bool m_ready = false;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/sbin/cryptsetup")))
            QSKIP("cryptsetup is not installed");
        m_polkit = std::make_unique<TestSupport::PolkitSandbox>();
        QString why;
        if (!m_polkit->declare(&why))
            QSKIP(qPrintable(why));
        m_cli = m_polkit->cli();

        // A LUKS container on a loop device that nobody may not open.
        m_image = TestSupport::homeDir() + QStringLiteral("/polkit-luks.img");
        m_key = m_image + QStringLiteral(".key");
        QVERIFY(writeFile(m_key, "open sesame"));
        QFile img(m_image);
        QVERIFY(img.open(QIODevice::WriteOnly) && img.resize(20 << 20));
        img.close();
        QCOMPARE(runTool(QStringLiteral("cryptsetup"),
                         {QStringLiteral("luksFormat"), QStringLiteral("--batch-mode"), QStringLiteral("--type"),
                          QStringLiteral("luks2"), QStringLiteral("--pbkdf"), QStringLiteral("pbkdf2"),
                          QStringLiteral("--pbkdf-force-iterations"), QStringLiteral("1000"), m_image, m_key}),
                 0);
        QByteArray out;
        QCOMPARE(runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &out),
                 0);
        m_loop = QString::fromLocal8Bit(out).trimmed();
        m_ready = true;
    }

    void cleanupTestCase()
    {
        if (!m_loop.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
        QFile::remove(m_key);
        m_polkit.reset();
    }

    void withoutTheGrantNothingIsDone()
    {
        QVERIFY(m_ready);
        const QByteArray before = TestSupport::readWholeFile(m_image);
        int rc = -1;
        const QJsonObject info = asNobody(
            {QStringLiteral("device"), QStringLiteral("info"), m_loop, QStringLiteral("--json")}, &rc);
        QCOMPARE(rc, 0);
        QVERIFY(!info.value("device").toObject().value("privileged").toBool());
        QVERIFY(!info.value("privilegeNote").toString().isEmpty());
        const QJsonObject run = asNobody({QStringLiteral("purge"), m_loop, QStringLiteral("--method"),
                                          QStringLiteral("crypto-erase"), QStringLiteral("--yes"),
                                          QStringLiteral("--json")},
                                         &rc);
        QCOMPARE(rc, 3);
        QCOMPARE(run.value("result").toObject().value("outcome").toString(), QStringLiteral("refused"));
        QVERIFY(TestSupport::readWholeFile(m_image) == before);
    }

    void grantedTheHelperErasesTheKeys()
    {
        QVERIFY(m_ready);
        QVERIFY(m_polkit->grantToNobody(QStringLiteral("org.dravoni.purge-device")));
        int rc = -1;
        const QJsonObject info = asNobody(
            {QStringLiteral("device"), QStringLiteral("info"), m_loop, QStringLiteral("--json")}, &rc);
        QCOMPARE(rc, 0);
        const QJsonObject facts = info.value("device").toObject();
        QVERIFY2(facts.value("privileged").toBool(), QJsonDocument(info).toJson().constData());
        QVERIFY(facts.value("luks").toObject().value("present").toBool());

        const QJsonObject run = asNobody({QStringLiteral("purge"), m_loop, QStringLiteral("--method"),
                                          QStringLiteral("crypto-erase"), QStringLiteral("--yes"),
                                          QStringLiteral("--json")},
                                         &rc);
        QVERIFY2(rc == 0, QJsonDocument(run).toJson().constData());
        QCOMPARE(run.value("result").toObject().value("verification").toString(), QStringLiteral("passed"));
        QCOMPARE(runTool(QStringLiteral("cryptsetup"), {QStringLiteral("isLuks"), m_loop}), 1);
        const qint64 keyEnd = qint64(facts.value("luks").toObject().value("keyAreaEnd").toDouble());
        QVERIFY(keyEnd > 0);
        QCOMPARE(TestSupport::readWholeFile(m_image).left(keyEnd), QByteArray(keyEnd, '\0'));
    }
};

DRAVONI_TEST_MAIN(PurgePolkitTest, QCoreApplication)
#include "tst_purge_polkit.moc"
