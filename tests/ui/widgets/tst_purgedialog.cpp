// The purge dialog of Disk tools and Wipe Disk, fed with the facts an
// emulated NVMe controller reported: it offers only the methods the device
// listed, names the device by model, serial and size, says which volumes go
// first, and offers nothing where the device is in use by the system.
#include "TestSupport.h"

#include "core/erasure/StorageWarning.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/PurgeDeviceDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

using namespace purge;

namespace {

// What QEMU's NVMe controller answered in the guest test (trimmed).
const char kQemuNvme[] = R"({"node":"/dev/nvme0n1","exists":true,"wholeDevice":true,"media":"nvme",
  "mediaText":"NVMe 固态硬盘","transport":"nvme","model":"QEMU NVMe Ctrl","serial":"DRVGUESTNVME01",
  "size":67108864,"discard":true,"writeZeroes":true,"privileged":true,"identity":"serial:DRVGUESTNVME01",
  "nvme":{"read":true,"oacs":266,"fna":0,"sanicap":0,"formatSupported":true,"cryptoFormatSupported":false},
  "luks":{"present":false},"methods":["nvme-format"]})";

QJsonObject qemuNvme()
{
    return QJsonDocument::fromJson(kQemuNvme).object();
}

PurgeDeviceDialog *dialogWith(const QJsonObject &facts, const SafetyCheck &safety)
{
    auto *d = new PurgeDeviceDialog(QString());
    d->setSafetyCheck([safety](const QString &) { return safety; });
    d->showFacts(facts, QString());
    return d;
}

} // namespace

class PurgeDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersWhatTheDeviceReportedAndNamesIt()
    {
        std::unique_ptr<PurgeDeviceDialog> d(dialogWith(qemuNvme(), {}));
        QCOMPARE(d->methodButtons().size(), 1);
        QCOMPARE(d->methodButtons().first()->text(), QStringLiteral("NVMe Format（安全擦除）"));
        QVERIFY(!d->continueButton()->buttonEnabled());
        const QString warning = d->warningLabel()->text();
        for (const QString &part : {QStringLiteral("QEMU NVMe Ctrl"), QStringLiteral("DRVGUESTNVME01"),
                                    QStringLiteral("67.11 MB"), QStringLiteral("/dev/nvme0n1")})
            QVERIFY2(warning.contains(part), qPrintable(warning));
        d->methodButtons().first()->click();
        QVERIFY(d->continueButton()->buttonEnabled());
        QVERIFY(d->factsLabel()->text().contains(QStringLiteral("NVMe OACS")));

        d->resize(d->size());
        d->grab().save(TestSupport::buildDir() + QStringLiteral("/purge-dialog.png"));
    }

    // The facts arrive after the window is up: the window grows with the
    // dialog, so its buttons stay where a user can reach them.
    void theWindowGrowsWithTheFacts()
    {
        auto *d = new PurgeDeviceDialog(QString());
        d->setSafetyCheck([](const QString &) { return SafetyCheck{}; });
        PopupWindow window(d);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int before = window.height();
        d->showFacts(qemuNvme(), QString());
        QVERIFY(window.height() > before);
        QCOMPARE(window.size(), d->size() + QSize(2 * PopupWindow::kEdge, 2 * PopupWindow::kEdge));
        const QRect button(d->continueButton()->mapTo(&window, QPoint(0, 0)), d->continueButton()->size());
        QVERIFY(window.rect().contains(button));
    }

    void saysWhichVolumesGoFirst()
    {
        std::unique_ptr<PurgeDeviceDialog> d(
            dialogWith(qemuNvme(), {Refusal::Mounted, {QStringLiteral("/media/u/盘")}}));
        QCOMPARE(d->methodButtons().size(), 1);
        QVERIFY(d->warningLabel()->text().contains(QStringLiteral("开始前将卸载该设备上的卷：/media/u/盘")));
    }

    void offersNothingForADeviceTheSystemUses_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("said");
        QTest::newRow("system") << int(Refusal::SystemDisk) << QStringLiteral("正在运行的系统");
        QTest::newRow("swap") << int(Refusal::Swap) << QStringLiteral("交换空间");
        QTest::newRow("stacked") << int(Refusal::InUse) << QStringLiteral("其他设备使用");
    }
    void offersNothingForADeviceTheSystemUses()
    {
        QFETCH(int, refusal);
        QFETCH(QString, said);
        std::unique_ptr<PurgeDeviceDialog> d(dialogWith(qemuNvme(), {Refusal(refusal), {QStringLiteral("/")}}));
        QVERIFY(d->methodButtons().isEmpty());
        QVERIFY(!d->continueButton()->buttonEnabled());
        QVERIFY2(d->statusLabel()->text().contains(said), qPrintable(d->statusLabel()->text()));
    }

    // Where the wipe offers the device's own purge, the flash caveat's advice is that offer.
    void theFlashCaveatBecomesTheOffer()
    {
        platform::StorageCaveats flash;
        flash.examined = true;
        flash.nonRotational = true;
        const QList<StorageWarning> warnings = StorageWarning::forCaveats(flash);
        QVERIFY(StorageWarning::text(warnings).contains(QStringLiteral("NVMe Sanitize")));
        const QString offered = StorageWarning::text(warnings, true);
        QVERIFY(offered.contains(QStringLiteral("可用设备自带的清除功能擦除整个设备")));
        QVERIFY(offered.contains(QStringLiteral("清除（设备自带）")));
        QVERIFY(offered.contains(warnings.first().cannot)); // what cannot be guaranteed is still said
    }

    void saysWhenTheDeviceCouldNotBeAsked()
    {
        QJsonObject facts = qemuNvme();
        facts.insert(QStringLiteral("privileged"), false);
        facts.insert(QStringLiteral("methods"), QJsonArray());
        std::unique_ptr<PurgeDeviceDialog> d(dialogWith(facts, {}));
        QVERIFY(d->methodButtons().isEmpty());
        QVERIFY(d->statusLabel()->text().contains(QStringLiteral("未能询问设备本身")));
    }
};

DRAVONI_TEST_MAIN(PurgeDialogTest, QApplication)
#include "tst_purgedialog.moc"
