// "证书信息" beside the level panel: what it stores for the runs to come,
// that a key file which cannot sign is never stored, and that cancel keeps
// what was stored.
#include "TestSupport.h"

#include "core/history/CertificateInfo.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"
#include "platform/SystemInfo.h"
#include "ui/fileeraser/CertificateInfoVC.h"
#include "ui/fileeraser/SetEraserLevelVC.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestCertificatePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        CertificateInfo{}.store();
        UserDefaults::setValue(UserDefaultsKeys::CertificateKeyFile, QString());
    }

    // Reached from the level panel; typed values are stored on "保存" (and on
    // Return in a field), and the next run's record takes them.
    void storesWhatIsTyped()
    {
        SetEraserLevelVC level;
        level.show();
        QTest::mouseClick(level.certificateButton(), Qt::LeftButton);
        CertificateInfoVC *panel = level.certificateInfo();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(panel->operatorField()->placeholderText().contains(platform::runningUserFullName()));
        panel->organisationField()->setText(QStringLiteral("示例公司"));
        panel->validatorField()->setText(QStringLiteral("王五"));
        panel->destinationField()->setCurrentText(QStringLiteral("回收处理"));
        QTest::keyClicks(panel->operatorField(), QStringLiteral("Alice"));
        QTest::keyClick(panel->operatorField(), Qt::Key_Return);
        QVERIFY(!panel->isVisible());
        const CertificateInfo stored = CertificateInfo::stored();
        QCOMPARE(stored.organisation, QStringLiteral("示例公司"));
        QCOMPARE(stored.operatorName, QStringLiteral("Alice"));
        QCOMPARE(stored.validator, QStringLiteral("王五"));
        QCOMPARE(stored.destination, QStringLiteral("回收处理"));
        RunReport r;
        stored.fillReport(r);
        QCOMPARE(r.organisation, QStringLiteral("示例公司"));
        QCOMPARE(r.operatorName, QStringLiteral("Alice"));
        // Left empty, the operator is the account's owner.
        CertificateInfo none;
        none.fillReport(r);
        QCOMPARE(r.operatorName, platform::runningUserFullName());
    }

    // A key file others may read is refused with what to do, and nothing
    // is stored; cancel leaves the stored values as they were.
    void refusesAKeyThatCannotSign()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/panel-XXXXXX"));
        const QString key = dir.filePath(QStringLiteral("org.pem"));
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                               QStringLiteral("ed25519"), QStringLiteral("-out"), key}),
                 0);
        QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        CertificateInfoVC panel;
        panel.organisationField()->setText(QStringLiteral("示例公司"));
        panel.useKeyFile(key);
        QVERIFY(panel.problemLabel()->text().contains(QStringLiteral("chmod 600")));
        QVERIFY(!panel.saveButtonAction());
        QCOMPARE(CertificateInfo::stored().organisation, QString());
        QCOMPARE(UserDefaults::value(UserDefaultsKeys::CertificateKeyFile).toString(), QString());

        QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        panel.useKeyFile(key);
        QVERIFY(panel.problemLabel()->text().isEmpty());
        QVERIFY(panel.keyLabel()->text().contains(QStringLiteral("SHA256:")));
        QVERIFY(panel.saveButtonAction());
        QCOMPARE(UserDefaults::value(UserDefaultsKeys::CertificateKeyFile).toString(), key);

        panel.organisationField()->setText(QStringLiteral("改了又取消"));
        QSignalSpy done(&panel, &CertificateInfoVC::done);
        QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
        QCOMPARE(done.size(), 1);
        QCOMPARE(CertificateInfo::stored().organisation, QStringLiteral("示例公司"));
        QCOMPARE(panel.organisationField()->text(), QStringLiteral("示例公司"));
    }
};

DRAVONI_TEST_MAIN(TestCertificatePanel, QApplication)
#include "tst_certificatepanel.moc"
