// The purge dialog end to end on a real LUKS container on a loop device, as
// Disk tools opens it: the device's facts are read, crypto-erase is the one
// method offered, the confirmation names the device, and once chosen the
// keys are gone from the raw image and the dialog says "擦除成功".
#include "LoopVolume.h"
#include "TestSupport.h"

#include "ui/widgets/PurgeDeviceDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using TestSupport::runTool;

class PurgeDialogLuksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cryptoErasesThroughTheDialog()
    {
        if (!TestSupport::isRoot() || !QFileInfo::exists(QStringLiteral("/sbin/cryptsetup")))
            QSKIP("needs root and cryptsetup");
        const QString image = TestSupport::homeDir() + QStringLiteral("/dialog-luks.img");
        const QString key = image + QStringLiteral(".key");
        QFile k(key);
        QVERIFY(k.open(QIODevice::WriteOnly) && k.write("dialog") > 0);
        k.close();
        QFile img(image);
        QVERIFY(img.open(QIODevice::WriteOnly) && img.resize(20 << 20));
        img.close();
        QCOMPARE(runTool(QStringLiteral("cryptsetup"),
                         {QStringLiteral("luksFormat"), QStringLiteral("--batch-mode"), QStringLiteral("--type"),
                          QStringLiteral("luks1"), QStringLiteral("--pbkdf-force-iterations"), QStringLiteral("1000"),
                          image, key}),
                 0);
        QByteArray out;
        QCOMPARE(runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &out), 0);
        const QString loop = QString::fromLocal8Bit(out).trimmed();
        const auto detach = qScopeGuard([&] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}); });

        purge::PurgeWorkflow workflow;
        QSignalSpy facts(&workflow, &purge::PurgeWorkflow::factsRead);
        QSignalSpy finished(&workflow, &purge::PurgeWorkflow::finished);
        PurgeDeviceDialog dialog(loop, &workflow);
        dialog.show();
        QVERIFY(facts.wait(20000));
        QCOMPARE(dialog.methodButtons().size(), 1);
        QCOMPARE(dialog.methodButtons().first()->property("method").toString(), QStringLiteral("crypto-erase"));
        QVERIFY(dialog.warningLabel()->text().contains(loop));
        dialog.methodButtons().first()->click();
        QVERIFY(dialog.continueButton()->buttonEnabled());
        dialog.continueButtonAction();
        QVERIFY(finished.wait(60000));
        QVERIFY2(dialog.statusLabel()->text().startsWith(QStringLiteral("擦除成功")),
                 qPrintable(dialog.statusLabel()->text()));
        QVERIFY(dialog.statusLabel()->text().contains(QStringLiteral("luksHeaderBackup")));
        dialog.grab().save(TestSupport::buildDir() + QStringLiteral("/purge-dialog-done.png"));

        // LUKS1 keeps its header and keyslots before the payload: all zero now.
        QCOMPARE(runTool(QStringLiteral("cryptsetup"), {QStringLiteral("isLuks"), loop}), 1);
        const QByteArray raw = TestSupport::readWholeFile(image);
        QCOMPARE(raw.left(4096), QByteArray(4096, '\0'));
        QCOMPARE(raw.left(1 << 20).count('\0'), qsizetype(1 << 20));
        QFile::remove(image);
        QFile::remove(key);
    }
};

DRAVONI_TEST_MAIN(PurgeDialogLuksTest, QApplication)
#include "tst_purge_dialog.moc"
