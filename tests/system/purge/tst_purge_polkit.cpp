// The purge's administrator step for real: polkitd on the system bus, our own
// action (its executable the build's dravoni-cli) and, in turn, no rule and a
// rule that grants it to nobody. Run as nobody, who may not open the device:
// without the grant the device's own answers are missing and the purge is
// refused with the image untouched; with it, pkexec starts the helper as root,
// which reads the container, erases its keys and reads them back.
#include "LoopVolume.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using TestSupport::runTool;

class PurgePolkitTest : public QObject
{
    Q_OBJECT

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    static bool polkitdRunning()
    {
        QByteArray out;
        return runTool(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("polkitd")}, &out) == 0;
    }

    QJsonObject asNobody(const QStringList &args, int *rc)
    {
        QByteArray out;
        *rc = TestSupport::runAsNobody(QStringList{QString::fromLocal8Bit(m_cli)} + args, &out);
        const int from = int(out.indexOf('{')), to = int(out.lastIndexOf('}'));
        return from >= 0 && to > from ? QJsonDocument::fromJson(out.mid(from, to - from + 1)).object() : QJsonObject();
    }

    // polkitd takes up a new rule when it notices the file; until then
    // pkexec refuses and nothing is done, so the question is asked again.
    QJsonObject infoOnceGranted(int *rc)
    {
        QJsonObject facts;
        for (int attempt = 0; attempt < 40; ++attempt) {
            facts = asNobody({QStringLiteral("device"), QStringLiteral("info"), m_loop, QStringLiteral("--json")}, rc);
            if (facts.value("device").toObject().value("privileged").toBool())
                break;
            QThread::msleep(250);
        }
        return facts;
    }

    int m_lock = -1;
    QString m_action, m_rule, m_image, m_key, m_loop;
    QByteArray m_cli;
    QProcess m_polkitd;
    bool m_ready = false;

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::isolate();
        if (!TestSupport::isRoot())
            QSKIP("installing a polkit rule needs root");
        for (const char *tool : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/sbin/cryptsetup"})
            if (!QFileInfo::exists(QLatin1String(tool)))
                QSKIP("polkit or cryptsetup is not installed");
        if (QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.policy")))
            QSKIP("an installed Dravoni declares the action already");
        // The uninstaller's polkit test declares the same actions: one at a time.
        m_lock = ::open("/run/lock/dravoni-polkit-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(m_lock >= 0);
        QVERIFY(::flock(m_lock, LOCK_EX) == 0);
        const QString tag = QString::number(::getpid());
        m_action = QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.purge-test-%1.policy").arg(tag);
        m_rule = QStringLiteral("/etc/polkit-1/rules.d/00-dravoni-purge-test-%1.rules").arg(tag);
        QFile policy(QStringLiteral(DRAVONI_SOURCE_DIR "/packaging/org.dravoni.policy"));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QByteArray declared = policy.readAll();
        m_cli = QFile::encodeName(TestSupport::binary(QStringLiteral("dravoni-cli")));
        QVERIFY(declared.contains("<action id=\"org.dravoni.purge-device\">"));
        declared.replace(">/usr/bin/dravoni-cli<", ">" + m_cli + "<");
        QVERIFY(writeFile(m_action, declared));
        if (!polkitdRunning()) {
            m_polkitd.start(QStringLiteral("/usr/lib/polkit-1/polkitd"), {QStringLiteral("--no-debug")});
            QVERIFY(m_polkitd.waitForStarted());
        }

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
        if (!m_rule.isEmpty())
            QFile::remove(m_rule);
        if (!m_action.isEmpty())
            QFile::remove(m_action);
        if (m_polkitd.state() != QProcess::NotRunning) {
            m_polkitd.terminate();
            if (!m_polkitd.waitForFinished(10000)) {
                m_polkitd.kill();
                m_polkitd.waitForFinished();
            }
        }
        if (m_lock >= 0) {
            ::flock(m_lock, LOCK_UN);
            ::close(m_lock);
        }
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
        QVERIFY(writeFile(m_rule, "polkit.addRule(function(action, subject) {\n"
                                  "    if (action.id == \"org.dravoni.purge-device\" && subject.user == \"nobody\")\n"
                                  "        return polkit.Result.YES;\n"
                                  "});\n"));
        int rc = -1;
        const QJsonObject info = infoOnceGranted(&rc);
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

QTEST_GUILESS_MAIN(PurgePolkitTest)
#include "tst_purge_polkit.moc"
