#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Our polkit actions for real, with the build's dravoni-cli as their
// program: the policy file declared under a name of this test's own, a rule
// that grants one action to nobody when asked for, and polkitd started when
// none runs. Builds on this machine that run such a test take turns (they
// declare the same actions). Everything it put in the system's folders, and
// a polkitd it started, goes in the destructor. polkitd takes up a new file
// when it notices it and then says so (its authority's Changed signal): each
// step returns once polkitd answers as the new file says.
namespace TestSupport {

class PolkitSandbox
{
public:
    // Declares the actions; false (why in error) when this machine cannot.
    bool declare(QString *error)
    {
        if (!isRoot())
            return fail(error, QStringLiteral("installing a polkit rule needs root"));
        for (const char *tool : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd"})
            if (!QFileInfo::exists(QLatin1String(tool)))
                return fail(error, QStringLiteral("polkit is not installed"));
        if (QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.policy")))
            return fail(error, QStringLiteral("an installed Dravoni declares the action already"));
        m_lock = ::open("/run/lock/dravoni-polkit-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0)
            return fail(error, QStringLiteral("cannot take the polkit test lock"));
        const QString tag = QString::number(::getpid());
        m_action = QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.test-%1.policy").arg(tag);
        m_rule = QStringLiteral("/etc/polkit-1/rules.d/00-dravoni-test-%1.rules").arg(tag);
        QFile policy(QStringLiteral(DRAVONI_SOURCE_DIR "/packaging/org.dravoni.policy"));
        if (!policy.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read org.dravoni.policy"));
        QByteArray declared = policy.readAll();
        m_cli = QFile::encodeName(binary(QStringLiteral("dravoni-cli")));
        if (!declared.contains(">/usr/bin/dravoni-cli<"))
            return fail(error, QStringLiteral("the policy names no /usr/bin/dravoni-cli"));
        declared.replace(">/usr/bin/dravoni-cli<", ">" + m_cli + "<");
        QStringList actions;
        for (const QRegularExpressionMatch &m :
             QRegularExpression(QStringLiteral("<action id=\"([^\"]+)\"")).globalMatch(QString::fromUtf8(declared)))
            actions << m.captured(1);
        if (actions.isEmpty())
            return fail(error, QStringLiteral("the policy declares no action"));
        const ChangeWait changes;
        if (!write(m_action, declared))
            return fail(error, QStringLiteral("cannot write ") + m_action);
        if (!polkitdRunning()) {
            m_polkitd.start(QStringLiteral("/usr/lib/polkit-1/polkitd"), {QStringLiteral("--no-debug")});
            if (!m_polkitd.waitForStarted())
                return fail(error, QStringLiteral("polkitd does not start"));
        }
        const auto known = [&] {
            for (const QString &a : std::as_const(actions))
                if (run(QStringLiteral("pkaction"), {QStringLiteral("--action-id"), a}) != 0)
                    return false;
            return true;
        };
        if (!changes.until(known))
            return fail(error, QStringLiteral("polkitd did not take up ") + m_action);
        return true;
    }

    // From now on polkit grants action to nobody without a prompt; false
    // when polkitd did not take the rule up.
    bool grantToNobody(const QString &action)
    {
        const ChangeWait changes;
        if (!write(m_rule, "polkit.addRule(function(action, subject) {\n    if (action.id == \"" + action.toUtf8()
                               + "\" && subject.user == \"nobody\")\n        return polkit.Result.YES;\n});\n"))
            return false;
        // Asked as a process of nobody's own, as pkexec will ask.
        return changes.until([&] {
            return run(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("exec pkcheck --action-id \"$1\" --process $$"), QStringLiteral("sh"), action})
                   == 0;
        });
    }

    const QByteArray &cli() const { return m_cli; }

    ~PolkitSandbox()
    {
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

private:
    // Listens for polkitd's Changed signal from its construction on, so that
    // a change made right after is not missed.
    class ChangeWait
    {
    public:
        ChangeWait()
        {
            bus().connect(kService, kPath, kService + QStringLiteral(".Authority"), QStringLiteral("Changed"), &m_loop,
                          SLOT(quit()));
        }
        ~ChangeWait()
        {
            bus().disconnect(kService, kPath, kService + QStringLiteral(".Authority"), QStringLiteral("Changed"),
                             &m_loop, SLOT(quit()));
        }
        ChangeWait(const ChangeWait &) = delete;
        ChangeWait &operator=(const ChangeWait &) = delete;

        // Looks at holds() now and after each change, for 60 s at most.
        bool until(const std::function<bool()> &holds) const
        {
            const QDeadlineTimer deadline(60000);
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
            while (!holds()) {
                if (deadline.hasExpired())
                    return false;
                limit.start(int(deadline.remainingTime()));
                m_loop.exec();
            }
            return true;
        }

    private:
        static QDBusConnection bus() { return QDBusConnection::systemBus(); }
        static inline const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
        static inline const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
        mutable QEventLoop m_loop;
    };

    static int run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }
    static bool write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }
    static bool polkitdRunning()
    {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "polkitd")
                return true;
        }
        return false;
    }

    int m_lock = -1;
    QString m_action, m_rule;
    QByteArray m_cli;
    QProcess m_polkitd;
};

} // namespace TestSupport
