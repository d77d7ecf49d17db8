/*
 * Drives the update dialog from page to page, either by handing it a version description directly
 * or by letting it fetch one from a small HTTP server on the loopback, and checks that the about
 * dialog opens and closes. Test and dialog meet in SettingsFile: "VersionCheck" is the local
 * number a published one is compared with, and "Link" holds the addresses. init() resets only the
 * number, so a test that depends on an address sets it before it builds the dialog. Dialogs built
 * with false stay idle until whatIsNewVersionDiff() is called; the others start the check on their
 * own.
 */
#include "DialogHelpers.h"
#include "TestSupport.h"

#include "core/settings/Plist.h"
#include "core/settings/SettingsFile.h"
#include "ui/about/AboutViewController.h"
#include "ui/about/UpdateViewController.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QVariantMap description(qint64 published, const QString &version, const QStringList &lines)
{
    QVariantMap d{{QStringLiteral("VersionCheck"), published}, {QStringLiteral("Version"), version}};
    // Keys count from 1, so {"第一", "第二"} is stored under "1" and "2". An empty list leaves just
    // the two version keys.
    for (int i = 0; i < lines.size(); ++i)
        d.insert(QString::number(i + 1), lines.at(i));
    return d;
}

void setLinks(const QVariantMap &links)
{
    // Merges instead of replacing: keys not named in links keep what is already stored, so a test
    // must set to empty the address it wants absent.
    QVariantMap all = SettingsFile::value(QStringLiteral("Link")).toMap();
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        all.insert(it.key(), it.value());
    SettingsFile::setValue(QStringLiteral("Link"), all);
}

// A web server on the loopback that answers every request with one body.
class OneFileServer : public QTcpServer
{
public:
    explicit OneFileServer(const QByteArray &body) : m_body(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The blank line ends an HTTP request header; until it is read, nothing is
                    // sent.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // Content-Length counts the bytes of the UTF-8 body, not its characters, which
                    // matters with Chinese text.
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: "
                             + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Closes only after the pending bytes are written, so the reply is not cut
                    // short.
                    s->disconnectFromHost();
                    ++requests;
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Valid only after listen() has succeeded, since the port is not known before.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int requests = 0;

private:
    QByteArray m_body;
};

} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 12 is the local version number that the values 11, 12, 13 and 99 below are measured against.
    void init() { SettingsFile::setValue(QStringLiteral("VersionCheck"), 12); }

    void pageByVersion_data()
    {
        // Only a strictly greater number is an offer: 13 against the local 12 is, while 12 and 11
        // are not.
        QTest::addColumn<qint64>("published");
        QTest::addColumn<bool>("offered");
        QTest::newRow("same") << qint64(12) << false;
        QTest::newRow("older") << qint64(11) << false;
        QTest::newRow("newer") << qint64(13) << true;
    }

    void pageByVersion()
    {
        QFETCH(qint64, published);
        QFETCH(bool, offered);
        UpdateViewController dialog(false);
        // A child widget reports isVisible() only when its window is shown, so the page checks
        // below need this.
        dialog.show();
        dialog.whatIsNewVersionDiff(description(published, QStringLiteral("2.1"), {QStringLiteral("更快")}));
        QCOMPARE(dialog.currentPage() == UpdateViewController::Page::UpdateAvailable, offered);
        QCOMPARE(dialog.page(UpdateViewController::Page::UpdateAvailable)->isVisible(), offered);
        QCOMPARE(dialog.page(UpdateViewController::Page::NoUpdate)->isVisible(), !offered);
        QVERIFY(!dialog.page(UpdateViewController::Page::Checking)->isVisible());
        if (offered) {
            QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("检测到新版本 2.1，是否更新？"));
            QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("2.1 版本的新功能："));
        }
    }

    void nothingDownloadedReadsAsNoUpdate()
    {
        UpdateViewController dialog(false);
        dialog.whatIsNewVersionDiff(std::nullopt);
        QCOMPARE(dialog.currentPage(), UpdateViewController::Page::NoUpdate);
    }

    void whatIsNewLinesInOrder()
    {
        UpdateViewController dialog(false);
        dialog.show();
        dialog.whatIsNewVersionDiff(description(
            13, QStringLiteral("3.0"), {QStringLiteral("第一"), QStringLiteral("第二"), QStringLiteral("第三")}));
        const QList<QLabel *> &lines = dialog.whatIsNewLines();
        QCOMPARE(lines.size(), 3);
        // The number in front is added by the dialog; the tooltip checked below holds the bare
        // text.
        QCOMPARE(lines.at(0)->text(), QStringLiteral("1.第一"));
        QCOMPARE(lines.at(1)->text(), QStringLiteral("2.第二"));
        QCOMPARE(lines.at(2)->text(), QStringLiteral("3.第三"));
        QCOMPARE(lines.at(0)->y(), 0);
        QVERIFY(lines.at(0)->y() < lines.at(1)->y() && lines.at(1)->y() < lines.at(2)->y());
        QCOMPARE(lines.at(1)->toolTip(), QStringLiteral("第二"));
        // A short list still takes the list's least height.
        QCOMPARE(dialog.whatIsNewList()->height(), UpdateViewController::kListMinHeight);
        QCOMPARE(dialog.whatIsNewList()->width(), UpdateViewController::kListWidth);
    }

    void noNetworkPage()
    {
        // The probe fails (no site to reach), so the description, although
        // it is there, is never asked for.
        OneFileServer server(Plist::toXml(description(99, QStringLiteral("9"), {})));
        // With no port given the system picks a free one, so this has to come before server.base()
        // is used.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        setLinks({{QStringLiteral("Home"), QString()},
                  {QStringLiteral("IniURL"), server.base() + QStringLiteral("/dravoni.plist")}});
        UpdateViewController dialog;
        dialog.show();
        QTRY_COMPARE(dialog.currentPage(), UpdateViewController::Page::NoNetwork);
        QVERIFY(dialog.page(UpdateViewController::Page::NoNetwork)->isVisible());
        // The server answers on this same thread, so the event loop must run for a late request to
        // be counted at all.
        QTest::qWait(50);
        QCOMPARE(server.requests, 0);
    }

    void checksThePublishedDescription()
    {
        const QVariantMap published = description(99, QStringLiteral("9.9"), {QStringLiteral("新功能")});
        OneFileServer server(Plist::toXml(published));
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Both addresses lead to the same server, so the probe succeeds and the description is
        // then fetched from it.
        setLinks({{QStringLiteral("Home"), server.base() + QStringLiteral("/")},
                  {QStringLiteral("IniURL"), server.base() + QStringLiteral("/dravoni.plist")}});
        UpdateViewController dialog;
        QTRY_COMPARE_WITH_TIMEOUT(dialog.currentPage(), UpdateViewController::Page::UpdateAvailable, 30000);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("检测到新版本 9.9，是否更新？"));
        QCOMPARE(dialog.whatIsNewLines().size(), 1);
        // One request for the probe of "Home" and one for the description.
        QCOMPARE(server.requests, 2);
    }

    void installWithoutAddressOnlyCloses()
    {
        setLinks({{QStringLiteral("UpdateURL"), QString()}});
        auto *dialog = new UpdateViewController(false);
        QPointer<UpdateViewController> guard(dialog);
        // Queued before runModal() blocks, so these steps run inside the dialog's own event loop.
        QTimer::singleShot(0, [guard] {
            guard->whatIsNewVersionDiff(description(13, QStringLiteral("2"), {QStringLiteral("x")}));
            QTest::mouseClick(guard->installButton(), Qt::LeftButton);
        });
        // If the click fails to close the dialog, this closes it after 20 seconds, so that the
        // test run does not hang in runModal().
        auto *safety = new QTimer(this);
        connect(safety, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        safety->start(20000);
        DialogViewController::runModal(dialog, nullptr);
        safety->stop();
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aboutDialogCloses()
    {
        bool shown = false;
        // Registered before showModal(), which does not return until the dialog is closed.
        DialogHelpers::whenDialogOpens<AboutViewController>([&shown](AboutViewController *about) {
            shown = true;
            DialogHelpers::click(about->closeButton());
        });
        AboutViewController::showModal(nullptr);
        // Without the flag, a dialog that never opened would pass the last check too.
        QVERIFY(shown);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// The Q_OBJECT class is declared in this .cpp, so its moc output is included here, after the
// declaration.
DRAVONI_TEST_MAIN(TestUpdateDialog, QApplication)
#include "tst_updatedialog.moc"
