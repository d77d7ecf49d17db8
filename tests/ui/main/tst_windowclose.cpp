#include "TestSupport.h"

#include "../widgets/AnswerQuestion.h"
#include "FakeModules.h"
#include "app/AppDelegate.h"
#include "app/InstanceGuard.h"
#include "app/MyNSApplication.h"
#include "ui/main/MainWindowController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace {

// The desktop's notification service as a test answers it: it records every
// notification and says whether it reads markup in the body.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString app;
        QString summary;
        QString body;
    };
    QList<Received> received;
    bool readsMarkup = true;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        return readsMarkup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                           : QStringList{QStringLiteral("body")};
    }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        (void)replaces;
        (void)icon;
        (void)actions;
        (void)hints;
        (void)timeout;
        received.append({app, summary, body});
        return uint(received.size());
    }
};

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    NotificationService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus of the test's own, so that what the window sends
        // reaches the service below and no desktop's.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (package dbus) is needed");
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("service"));
        QVERIFY(service.isConnected());
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // A run that ends while the user looks at another window is announced;
    // one the user watches is not.
    void runEndedWhileAwayIsAnnounced()
    {
        MainWindowController w(nullptr, MainWindowController::Modules::FileEraserOnly);
        w.canChangeType(false);
        w.canChangeType(true);
        w.runEnded(QStringLiteral("剩余空间擦除"), QStringLiteral("擦除完成 <U 盘> & 备份"));
        QTRY_COMPARE(m_service.received.size(), 1);
        const NotificationService::Received n = m_service.received.first();
        QCOMPARE(n.app, QStringLiteral("Dravoni"));
        QCOMPARE(n.summary, QStringLiteral("剩余空间擦除"));
        // A name in the outcome is text, never markup.
        QVERIFY2(n.body.startsWith(QStringLiteral("擦除完成 &lt;U 盘&gt; &amp; 备份\n用时 0:00:0")),
                 qPrintable(n.body));

        m_service.readsMarkup = false;
        w.runEnded(QStringLiteral("文件擦除"), QStringLiteral("A & B"));
        QTRY_COMPARE(m_service.received.size(), 2);
        QVERIFY(m_service.received.last().body.startsWith(QStringLiteral("A & B\n")));
        m_service.readsMarkup = true;

        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.runEnded(QStringLiteral("文件擦除"), QStringLiteral("擦除完成"));
        QTest::qWait(200);
        QCOMPARE(m_service.received.size(), 2);
        m_service.received.clear();
    }

    // On Linux nothing brings a hidden window back: closing it ends the
    // program, and while a task runs only after the question and the task's end.
    void closingTheWindowQuits()
    {
        QFile::remove(InstanceGuard::serverName());
        AppDelegate delegate;
        delegate.awakeFromNib();
        QVERIFY(delegate.applicationDidFinishLaunching());
        MainWindowController *win = delegate.mainWin();
        QVERIFY(win && win->isVisible());
        FakeWipeScreen wipe;
        FakeModule task(QStringLiteral("任务"), QStringLiteral("ic_file"));
        win->registerModule(&wipe);
        win->registerModule(&task);
        task.running = true;

        QString asked;
        answerQuestion(true, &asked);
        QTimer::singleShot(0, win, [win] { win->close(); });
        // The task is asked to stop; it ends a little later.
        QTimer::singleShot(0, win, [&task] {
            QTimer::singleShot(300, [&task] {
                QVERIFY(task.stopRequests == 1);
                task.finishStop();
            });
        });
        // A window whose close did not end the program would leave the loop
        // running: end it with another status after a while.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        stuck.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        stuck.stop();
        QVERIFY(!asked.isEmpty());
        QCOMPARE(task.stopRequests, 1);
        QCOMPARE(wipe.cleanups, 1);
        QVERIFY(!win->isVisible());
    }
};

DRAVONI_TEST_MAIN(TestWindowClose, MyNSApplication)
#include "tst_windowclose.moc"
