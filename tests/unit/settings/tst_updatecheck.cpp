#include "TestSupport.h"

#include "core/dispatch/Dispatch.h"
#include "core/settings/Plist.h"
#include "core/settings/SettingsFile.h"
#include "core/update/UpdateCheck.h"
#include "core/update/UpdateCheckJob.h"

#include <QCoreApplication>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

// A web server on 127.0.0.1 that answers every GET from a table of paths, and
// counts what it was asked for. The maker's site and the version description
// both live here, so no test ever reaches the internet.
class LocalSite : public QObject
{
public:
    LocalSite()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, this, [this] { ++m_disconnects; });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void serve(const QByteArray &path, const QByteArray &body) { m_pages.insert(path, body); }
    // A path that is asked for and never answered, as a stalled network.
    void stall(const QByteArray &path) { m_stalled.insert(path); }
    void clear()
    {
        m_pages.clear();
        m_stalled.clear();
        m_requests.clear();
        m_disconnects = 0;
    }
    int requests(const QByteArray &path) const { return m_requests.count(path); }
    // How many clients went away, having closed their end.
    int disconnects() const { return m_disconnects; }

private:
    void answer(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        const QByteArray path = buf.split(' ').value(1);
        m_buffers.remove(s);
        m_requests << path;
        if (m_stalled.contains(path))
            return;
        QByteArray response;
        if (m_pages.contains(path)) {
            const QByteArray body = m_pages.value(path);
            response = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        s->write(response);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_pages;
    QSet<QByteArray> m_stalled;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
    int m_disconnects = 0;
};

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    LocalSite m_site;

    // Builds a published description as XML. An invalid versionCheck leaves the key out
    // altogether, and the lines get the keys "1", "2" and so on, counted from one.
    static QByteArray description(const QVariant &versionCheck, const QStringList &lines = {})
    {
        QVariantMap d;
        if (versionCheck.isValid())
            d.insert(QStringLiteral("VersionCheck"), versionCheck);
        d.insert(QStringLiteral("Version"), QStringLiteral("2.1.0"));
        for (int i = 0; i < lines.size(); ++i)
            d.insert(QString::number(i + 1), lines.at(i));
        return Plist::toXml(d);
    }

    void setLinks(const QString &iniUrl, const QString &home)
    {
        // Reads the stored links and changes two of them, because setValue() replaces the whole
        // Link entry and the other links would be lost.
        QVariantMap links = SettingsFile::value(QStringLiteral("Link")).toMap();
        links.insert(QStringLiteral("IniURL"), iniUrl);
        links.insert(QStringLiteral("Home"), home);
        SettingsFile::setValue(QStringLiteral("Link"), links);
    }

private Q_SLOTS:
    void init()
    {
        m_site.clear();
        // The probe needs a page with content; an empty one counts as no network.
        m_site.serve("/", "<html>ok</html>");
        setLinks(m_site.url(QStringLiteral("/update.plist")), m_site.url(QStringLiteral("/")));
        // Written each time because rows of decision() store other local versions, and the
        // settings file itself is not replaced here.
        SettingsFile::setValue(QStringLiteral("VersionCheck"), 7);
        // One test waits for a log text, which a line left by an earlier test would satisfy at
        // once.
        TestSupport::clearLog();
    }

    void decision_data()
    {
        QTest::addColumn<QVariant>("local");
        QTest::addColumn<QByteArray>("published"); // empty: nothing is published
        QTest::addColumn<bool>("siteUp");          // the network probe's answer
        QTest::addColumn<bool>("offer");
        QTest::addColumn<int>("probes");
        QTest::newRow("equal") << QVariant(7) << description(7) << true << false << 0;
        QTest::newRow("older") << QVariant(7) << description(6) << true << false << 0;
        QTest::newRow("newer") << QVariant(7) << description(8) << true << true << 1;
        QTest::newRow("newer as text") << QVariant(7) << description(QStringLiteral("8")) << true << true << 1;
        QTest::newRow("local as text") << QVariant(QStringLiteral("12")) << description(13) << true << true << 1;
        QTest::newRow("newer, no network") << QVariant(7) << description(8) << false << false << 1;
        QTest::newRow("no VersionCheck") << QVariant(7) << description(QVariant()) << true << false << 0;
        // With no page to serve the site answers 404, which still counts as one request for the
        // description.
        QTest::newRow("nothing published") << QVariant(7) << QByteArray() << true << false << 0;
        QTest::newRow("not a property list") << QVariant(7) << QByteArray("<html>moved</html>") << true << false << 0;
        // Well-formed, but the root is no dictionary, so there is no VersionCheck to find and the
        // 99 does not count.
        QTest::newRow("root is a list") << QVariant(7) << Plist::toXml(QVariantList{QVariant(99)}) << true << false
                                        << 0;
        // A missing local number counts as 0, so even version 1 is newer.
        QTest::newRow("no local number, anything published") << QVariant() << description(1) << true << true << 1;
    }

    void decision()
    {
        QFETCH(QVariant, local);
        QFETCH(QByteArray, published);
        QFETCH(bool, siteUp);
        QFETCH(bool, offer);
        QFETCH(int, probes);
        // A row without a local version still has to write something, or the 7 from init() would
        // stay. The empty text reads as no number.
        if (local.isValid())
            SettingsFile::setValue(QStringLiteral("VersionCheck"), local);
        else
            SettingsFile::setValue(QStringLiteral("VersionCheck"), QString());
        if (!published.isEmpty())
            m_site.serve("/update.plist", published);
        if (!siteUp)
            m_site.serve("/", QByteArray()); // answers, but with no data
        QCOMPARE(UpdateCheck::shouldOfferUpdate(), offer);
        QCOMPARE(m_site.requests("/update.plist"), 1);
        // The network is probed only once the published version is known to be newer.
        QCOMPARE(m_site.requests("/"), probes);
    }

    void missingLinkDownloadsNothing()
    {
        // Version 99 is there to be found, so the empty link is the one thing that prevents an
        // offer, and the count shows that no request went out.
        setLinks(QString(), m_site.url(QStringLiteral("/")));
        m_site.serve("/update.plist", description(99));
        QVERIFY(!UpdateCheck::downloadDescription().has_value());
        QVERIFY(!UpdateCheck::shouldOfferUpdate());
        QCOMPARE(m_site.requests("/update.plist"), 0);
    }

    void oversizedDescriptionIsRefused()
    {
        QByteArray huge = description(99);
        // The position after the 6 characters of the opening tag puts the padding inside the
        // dictionary. The list stays well formed and newer, so its size of over 2 MiB is the
        // reason for the refusal.
        huge.insert(huge.indexOf("<dict>") + 6,
                    "<key>pad</key><string>" + QByteArray(2 * 1024 * 1024, 'x') + "</string>");
        m_site.serve("/update.plist", huge);
        QVERIFY(!UpdateCheck::downloadDescription().has_value());
    }

    void descriptionFields()
    {
        m_site.serve("/update.plist", description(8, {QStringLiteral("更快")}));
        const std::optional<QVariantMap> d = UpdateCheck::downloadDescription();
        QVERIFY(d.has_value());
        QCOMPARE(UpdateCheck::publishedVersion(d), 8);
        QCOMPARE(UpdateCheck::publishedVersionText(d), QStringLiteral("2.1.0"));
        QVERIFY(UpdateCheck::isNewer(d));
        QCOMPARE(UpdateCheck::localVersion(), 7);
        // A failed download is passed on as an empty optional; it counts as version 0 and is never
        // newer.
        QCOMPARE(UpdateCheck::publishedVersion(std::nullopt), 0);
        QVERIFY(!UpdateCheck::isNewer(std::nullopt));
    }

    void whatIsNewLines_data()
    {
        QTest::addColumn<QVariantMap>("description");
        QTest::addColumn<QStringList>("lines");
        // Both base keys are part of a real description but must not turn up among the lines.
        const QVariantMap base{{QStringLiteral("VersionCheck"), 8}, {QStringLiteral("Version"), QStringLiteral("2.1")}};
        QVariantMap three = base;
        three.insert(QStringLiteral("3"), QStringLiteral("c"));
        three.insert(QStringLiteral("1"), QStringLiteral("a"));
        three.insert(QStringLiteral("2"), QStringLiteral("b"));
        QTest::newRow("three in order") << three << QStringList{"a", "b", "c"};

        // "10" sorts before "2" as a key; the lines still come in number order.
        QVariantMap eleven = base;
        QStringList expected;
        for (int i = 1; i <= 11; ++i) {
            eleven.insert(QString::number(i), QStringLiteral("line %1").arg(i));
            expected << QStringLiteral("line %1").arg(i);
        }
        QTest::newRow("eleven") << eleven << expected;

        QTest::newRow("no lines") << base << QStringList{};

        // A stray key counts towards n; the number it stands for has no line.
        QVariantMap stray = base;
        stray.insert(QStringLiteral("1"), QStringLiteral("a"));
        stray.insert(QStringLiteral("2"), QStringLiteral("b"));
        stray.insert(QStringLiteral("Date"), QStringLiteral("2026-12-01"));
        // Three keys besides the base ones make n = 3; there is no "3", so the result ends after
        // "b" with no empty line.
        QTest::newRow("stray key") << stray << QStringList{"a", "b"};
    }

    void whatIsNewLines()
    {
        QFETCH(QVariantMap, description);
        QFETCH(QStringList, lines);
        QCOMPARE(UpdateCheck::whatIsNewLines(description), lines);
    }

    // The check as the job the dialog and the start-up run, in their two
    // orders: what each found, and what it asked the site for.
    void checkJob_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<bool>("siteUp");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("descriptionRequests");
        QTest::addColumn<int>("probes");
        const int dialog = int(UpdateCheckJob::Order::NetworkFirst);
        const int startup = int(UpdateCheckJob::Order::DescriptionFirst);
        const int none = int(UpdateCheckResult::Found::NoNetwork);
        const int same = int(UpdateCheckResult::Found::UpToDate);
        const int newer = int(UpdateCheckResult::Found::Newer);
        QTest::newRow("dialog, newer") << dialog << description(8) << true << newer << 1 << 1;
        QTest::newRow("dialog, equal") << dialog << description(7) << true << same << 1 << 1;
        QTest::newRow("dialog, no network") << dialog << description(8) << false << none << 0 << 1;
        QTest::newRow("start-up, newer") << startup << description(8) << true << newer << 1 << 1;
        QTest::newRow("start-up, equal") << startup << description(7) << true << same << 1 << 0;
        QTest::newRow("start-up, newer, no network") << startup << description(8) << false << none << 1 << 1;
    }

    void checkJob()
    {
        QFETCH(int, order);
        QFETCH(QByteArray, published);
        QFETCH(bool, siteUp);
        QFETCH(int, found);
        QFETCH(int, descriptionRequests);
        QFETCH(int, probes);
        m_site.serve("/update.plist", published);
        if (!siteUp)
            m_site.serve("/", QByteArray());
        UpdateCheckJob job{UpdateCheckJob::Order(order)};
        int finishes = 0;
        bool onMain = false;
        UpdateCheckResult seen;
        job.onFinished([&](const UpdateCheckResult &result, JobOutcome outcome) {
            ++finishes;
            onMain = dispatch::isMainThread();
            seen = result;
            QCOMPARE(outcome, JobOutcome::Completed);
        });
        QVERIFY(job.start());
        QTRY_COMPARE_WITH_TIMEOUT(finishes, 1, 20000);
        QVERIFY(onMain);
        QCOMPARE(int(seen.found), found);
        QCOMPARE(seen.description.has_value(), descriptionRequests > 0);
        QCOMPARE(m_site.requests("/update.plist"), descriptionRequests);
        QCOMPARE(m_site.requests("/"), probes);
    }

    // A check whose request the network never answers ends as soon as it is
    // cancelled (a dialog closed meanwhile): the request is given up, not
    // left to run into its 30-second time-out.
    void cancelEndsAStalledRequest()
    {
        m_site.stall("/update.plist");
        UpdateCheckJob job(UpdateCheckJob::Order::NetworkFirst);
        std::optional<JobOutcome> ended;
        job.onFinished([&](const UpdateCheckResult &, JobOutcome outcome) { ended = outcome; });
        QVERIFY(job.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_site.requests("/update.plist"), 1, 20000);
        const int before = m_site.disconnects(); // the probe's, which was answered
        job.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);
        QCOMPARE(*ended, JobOutcome::Cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(m_site.disconnects(), before + 1, 10000);
    }
};

DRAVONI_TEST_MAIN(TestUpdateCheck, QCoreApplication)
#include "tst_updatecheck.moc"
