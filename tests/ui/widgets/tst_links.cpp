// A link the program opens either reaches the desktop's opener or says, in a
// notice with the address to copy, that no browser could open it. The opener
// is the real xdg-open where it is run; a missing one, and openers that give
// up or hand the address on, are what PATH makes them here.
#include "DialogHelpers.h"
#include "TestSupport.h"

#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

using namespace DialogHelpers;

class TestLinks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestSupport::homeDir() + QStringLiteral("/links-XXXXXX")};
    QByteArray m_path;

    // A folder for PATH holding an xdg-open that notes the address it was
    // given and ends with status; none for status < 0.
    QString opener(int status)
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin%1").arg(status + 1));
        QDir().mkpath(bin);
        if (status >= 0) {
            QFile f(bin + QStringLiteral("/xdg-open"));
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                        .arg(m_dir.filePath(QStringLiteral("opened")))
                        .arg(status)
                        .toUtf8());
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        return bin;
    }

    static int watches()
    {
        return int(qApp->findChildren<QSocketNotifier *>(QString(), Qt::FindDirectChildrenOnly).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = qgetenv("PATH");
    }
    void cleanup() { qputenv("PATH", m_path); }

    void aLinkNoBrowserOpensIsSaid_data()
    {
        QTest::addColumn<int>("status"); // of the opener; -1: there is none
        QTest::addColumn<bool>("said");
        QTest::newRow("no opener") << -1 << true;
        QTest::newRow("the opener finds no browser") << 3 << true;
        QTest::newRow("the opener's action failed") << 4 << true;
        QTest::newRow("the opener hands it on") << 0 << false;
    }
    void aLinkNoBrowserOpensIsSaid()
    {
        QFETCH(int, status);
        QFETCH(bool, said);
        const QString address = QStringLiteral("https://www.example.com/articles/wipe-free-space.html?a=1&b=2");
        QFile::remove(m_dir.filePath(QStringLiteral("opened")));
        qputenv("PATH", QFile::encodeName(opener(status)));
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        const int before = watches();
        QString shown;
        bool noticed = false;
        // Every notice that comes up is looked at and closed, said or not.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *popup = qobject_cast<PopupWindow *>(QApplication::activeModalWidget());
            auto *notice = popup && popup->isVisible() ? qobject_cast<LinkOpener *>(popup->content()) : nullptr;
            if (!notice)
                return;
            noticed = true;
            shown = notice->addressField()->text();
            QVERIFY(notice->addressField()->isReadOnly());
            click(notice->copyButton());
            QCOMPARE(QGuiApplication::clipboard()->text(), address);
            const QString shots = qEnvironmentVariableIsSet("DRAVONI_SHOTS_DIR")
                                      ? qEnvironmentVariable("DRAVONI_SHOTS_DIR")
                                      : TestSupport::homeDir() + QStringLiteral("/shots");
            QDir().mkpath(shots);
            notice->grab().save(shots + QStringLiteral("/link-not-opened@%1x.png").arg(notice->devicePixelRatioF()));
            click(notice->okButton());
        });
        poll.start();
        LinkOpener::open(&parent, address);
        if (said) {
            QTRY_VERIFY_WITH_TIMEOUT(noticed, 10000);
            QCOMPARE(shown, address);
        }
        // The opener has been waited for, whatever it answered.
        QTRY_COMPARE_WITH_TIMEOUT(watches(), before, 10000);
        if (status >= 0) {
            QFile f(m_dir.filePath(QStringLiteral("opened")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), address);
        }
        QCOMPARE(noticed, said);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

DRAVONI_TEST_MAIN(TestLinks, QApplication)
#include "tst_links.moc"
