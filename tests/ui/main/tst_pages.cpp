/*
 * Drives one main window, shown once at the start, through its pages, panels and dialogs, and
 * saves a picture of each state it reaches. Each picture goes through the same helper, which also
 * checks the pixel ratio and fails when a label's text does not fit. The test slots share the
 * window, the temporary folder and the recorded history, and Qt Test runs them in the order they
 * are declared, so a slot finds what the earlier ones left. One slot stands apart: it measures
 * elided paths with font metrics and needs no page. The last slot runs real erasures, holding the
 * first one back so that its progress page can be caught.
 */
#include "HistoryFixtures.h"
#include "TestSupport.h"

#include "LabelFit.h"
#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/history/CertificateInfo.h"
#include "core/history/DoDataBase.h"
#include "core/settings/UserDefaults.h"
#include "ui/about/AboutViewController.h"
#include "ui/about/UpdateViewController.h"
#include "ui/fileeraser/CertificateInfoVC.h"
#include "ui/fileeraser/ConfirmEraseViewController.h"
#include "ui/fileeraser/FileEraserViewController.h"
#include "ui/fileeraser/SetEraserLevelVC.h"
#include "ui/history/ExportViewController.h"
#include "ui/history/HistoryOutlineView.h"
#include "ui/history/HistoryViewController.h"
#include "ui/main/MainWindowController.h"
#include "ui/main/NavigationEntryView.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/NTFSViewController.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLocale>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

// Every page and dialog a user meets, drawn at the scale factor the run was
// started with (QT_SCALE_FACTOR), saved as a picture to look at, and checked:
// no label's text may leave its box.
namespace {

// Drops hand over the system's bytes of each path.
QList<QByteArray> rawPaths(const QStringList &paths)
{
    // The names used below hold Chinese letters, so the encoding matters: a character can become
    // several bytes, and the drop must carry the bytes the file system knows the file by.
    QList<QByteArray> raw;
    for (const QString &p : paths)
        raw.append(QFile::encodeName(p));
    return raw;
}

} // namespace

class TestPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowController> window;
    // Found inside the window's module area and not owned here; it must not be used after
    // cleanupTestCase has destroyed the window.
    FileEraserViewController *screen = nullptr;
    // Created with the test object, before any slot runs, which is why initTestCase checks
    // isValid(). The folder and what it holds are removed when the object is destroyed.
    QTemporaryDir files{TestSupport::homeDir() + QStringLiteral("/pages-XXXXXX")};
    QString shotsDir;
    QString scale;

    // A failed check returns from this helper, not from the slot that called it: the slot is
    // marked as failed but goes on to its next step.
    void shoot(QWidget *w, const QString &name)
    {
        // Lets pending layout and repaint events run first, so that the picture shows the state
        // the caller has just set up.
        QCoreApplication::processEvents();
        const QPixmap shot = w->grab();
        QCOMPARE(shot.devicePixelRatio(), scale.toDouble());
        QVERIFY(shot.save(QStringLiteral("%1/%2@%3x.png").arg(shotsDir, name, scale)));
        // Checked after the picture is saved, so a page whose labels do not fit can still be
        // looked at.
        const QStringList bad = labelsThatDoNotFit(w);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    }

    void shootDialog(DialogViewController *dialog, const QString &name)
    {
        PopupWindow popup(dialog, window.get());
        dialog->setSuperDelegate(&popup);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Opened by the mouse, no control wears the focus ring yet.
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        // Focus has to rest on the popup itself, not on one of its buttons; the check is repeated
        // because focus may arrive after activation.
        QTRY_COMPARE(QApplication::focusWidget(), &popup);
        shoot(&popup, name);
    }

    QString file(const QString &name, qint64 size)
    {
        // The file gets a length but no written content, which is enough for pages that show names
        // and sizes. An existing file of the same name is emptied first. On failure the result is
        // an empty string.
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return QString();
        return path;
    }

    // A fixed wait during which events are still handled, so animations can advance. Where the end
    // of a slide depends on a run, progressAndEndPages polls the page's position instead.
    void waitForSlides() { QTest::qWait(80); }

private Q_SLOTS:
    void initTestCase()
    {
        // The program speaks Chinese from its start on, the file types too.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR")
                                                             : QStringLiteral("1");
        shotsDir = qEnvironmentVariableIsSet("DRAVONI_SHOTS_DIR") ? qEnvironmentVariable("DRAVONI_SHOTS_DIR")
                                                                  : TestSupport::homeDir() + QStringLiteral("/shots");
        QVERIFY(QDir().mkpath(shotsDir));
        QVERIFY(files.isValid());
        window = std::make_unique<MainWindowController>(nullptr, MainWindowController::Modules::FileEraserOnly);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        screen = window->moduleArea(0)->findChild<FileEraserViewController *>();
        QVERIFY(screen);
    }

    // Destroyed here because members go in reverse order of declaration: left to the destructor,
    // the window would outlive the temporary folder its pages refer to.
    void cleanupTestCase() { window.reset(); }

    // A path cut in its middle fits the label it is cut for, whatever its
    // letters: Qt's elision left one in 16 of these a few pixels too wide,
    // the end page's detail cut off at its edge.
    void elidedTextFits()
    {
        const QFont font = Fonts::light(13);
        const QFontMetricsF metrics(font);
        // The fixed seed gives the same paths from run to run, so a failure can be repeated.
        QRandomGenerator random(20270105);
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        QStringList wide;
        const auto word = [&](int length) {
            QString w;
            for (int k = 0; k < length; ++k)
                w += letters.at(random.bounded(letters.size()));
            return w;
        };
        // Odd rounds put a folder with 2 to 6 random letters into the path, even rounds none: i =
        // 7 gives 2 + 7 % 5 = 4 letters, i = 8 no folder. Each path is cut for two widths, which
        // makes 4000 cuts in all.
        for (int i = 0; i < 2000; ++i) {
            // As a test's home names it; the letters of the folders decide
            // where the cut falls.
            const QString path = QStringLiteral("/tmp/dravoni-test-1TqKec/pages-%1/%2big.bin")
                                     .arg(word(6),
                                          i % 2 ? QStringLiteral("文件夹 %1/").arg(word(2 + i % 5)) : QString());
            const QString text = EraseTexts::cancelledDetail({path});
            for (const int width : {682, 400}) {
                const QString cut = DialogKit::elided(font, text, Qt::ElideMiddle, width);
                // Widths are fractional, so half a pixel is tolerated: at 400 a cut of 400.5
                // passes and one of 400.6 is noted. Misfits are collected instead of stopping at
                // the first, and the failure message shows at most five.
                if (metrics.horizontalAdvance(cut) > width + 0.5)
                    wide << QStringLiteral("%1 in %2: %3").arg(cut).arg(width).arg(metrics.horizontalAdvance(cut));
            }
        }
        QVERIFY2(wide.isEmpty(), qPrintable(wide.mid(0, 5).join(QLatin1Char('\n'))));
    }

    // Has to come before listPage, which puts files on the screen.
    void startPage() { shoot(window.get(), QStringLiteral("01-start")); }

    void listPage()
    {
        // One long name, one short name, and the folder that by then holds both files. The list
        // stays filled for the slots that follow.
        screen->viewDragAction(
            rawPaths({file(QStringLiteral("季度报告-最终版-请勿外传-2026年第四季度财务数据汇总.xlsx"), 123456),
                      file(QStringLiteral("a.txt"), 10), files.path()}));
        waitForSlides();
        shoot(window.get(), QStringLiteral("02-list"));
    }

    void sortMenu()
    {
        screen->sortButtonAction();
        QTRY_VERIFY(screen->sortPopover() && screen->sortPopover()->isVisible());
        shoot(screen->sortPopover(), QStringLiteral("02b-sort-menu"));
        screen->selectSortbyType(1, 1);
        // Accepts a popover that is already gone as well as one that is merely hidden; asking
        // isVisible() of a null pointer would crash.
        QTRY_VERIFY(!screen->sortPopover() || !screen->sortPopover()->isVisible());
        shoot(window.get(), QStringLiteral("02c-sorted"));
    }

    void levelPanel()
    {
        screen->setButtonAction();
        waitForSlides();
        shoot(window.get(), QStringLiteral("03-level"));
        // Its neighbour, with values as long as an organisation's can be.
        CertificateInfo info;
        info.organisation = QStringLiteral("某某市数据安全服务有限公司信息技术部");
        info.validator = QStringLiteral("王五");
        info.destination = QStringLiteral("回收处理");
        // The page is opened without arguments, so the values reach it through the store and have
        // to be saved before showCertificateInfo().
        info.store();
        screen->levelPanel()->showCertificateInfo();
        shoot(window.get(), QStringLiteral("03b-certificate-info"));
        // No file of this name is created, which brings up the page's state for a key that cannot
        // be used.
        screen->levelPanel()->certificateInfo()->useKeyFile(files.filePath(QStringLiteral("no-such-key.pem")));
        shoot(window.get(), QStringLiteral("03c-certificate-info-bad-key"));
        screen->levelPanel()->certificateInfo()->cancelButtonAction();
        screen->closeSetEraserLevelView();
        waitForSlides();
    }

    void historyEmpty()
    {
        // Nothing here clears the history; the empty page relies on this slot running before the
        // ones that record runs.
        screen->historyButtonAction();
        waitForSlides();
        shoot(window.get(), QStringLiteral("04-history-empty"));
        screen->closeHistoryView();
        waitForSlides();
    }

    void historyWithRuns()
    {
        // The longest standard name and a failed row, so both are seen.
        const QString standard = EraserStandards::Standard::gutmann().name;
        HistoryFixtures::recordFileRun(
            {{files.filePath(QStringLiteral("a.txt")), standard, QStringLiteral("擦除成功")},
             {files.filePath(QStringLiteral("一个很长的文件夹名称/另一个很长的子文件夹/还在这里的文件.docx")), standard,
              QStringLiteral("擦除失败")}});
        screen->historyButtonAction();
        waitForSlides();
        shoot(window.get(), QStringLiteral("05-history"));
        screen->closeHistoryView();
        waitForSlides();
    }

    // Runs with their reports: a volume wipe that failed and why, a cancel,
    // a free-space wipe with a warning; the newest opens with its rows.
    void historyWithReports()
    {
        // Starts over, so that the runs of historyWithRuns do not mix with the ones recorded
        // below.
        QVERIFY(TestSupport::freshHistoryDatabase());
        DoDataBase &store = DoDataBase::returnDoDataBase();
        // Writes the history row first, because the report is filed under the timeKey that this
        // write fills in. Any outcome but "erased" gets the failure text: the first call below,
        // with false and "failed", becomes a failed WipeVolume, the second, with true and
        // "erased", a successful WipeFreeSpace.
        auto recordWipe = [&store](const QString &name, const QString &device, bool freeSpace, const QString &outcome,
                                   const QString &reason, const QStringList &caveats) {
            RecordedRun run;
            QVERIFY(store
                        .writeWipeVolumesOrFree(name,
                                                outcome == QLatin1String("erased") ? QStringLiteral("擦除成功")
                                                                                   : QStringLiteral("擦除失败"),
                                                freeSpace, EraserStandards::Standard::dod522022M().name, &run)
                        .ok());
            RunReport r;
            r.kind = freeSpace ? QStringLiteral("WipeFreeSpace") : QStringLiteral("WipeVolume");
            r.outcome = outcome;
            r.reason = reason;
            r.volumeName = name;
            r.volumeDevice = device;
            r.caveats = caveats;
            QVERIFY(store.storeReport(run.timeKey, r).ok());
        };
        recordWipe(QStringLiteral("UI3VOL"), QStringLiteral("/dev/loop3"), false, QStringLiteral("failed"),
                   QStringLiteral("卷已重新格式化，原有数据仍未被覆盖"), {});
        recordWipe(QStringLiteral("U 盘"), QStringLiteral("/dev/sdb1"), true, QStringLiteral("erased"), QString(),
                   {QStringLiteral("闪存设备")});
        RecordedRun run;
        const QList<HistoryRow> rows{{files.filePath(QStringLiteral("a.txt")),
                                      EraserStandards::Standard::dod522022M().name, QStringLiteral("擦除失败")},
                                     {files.filePath(QStringLiteral("3GB-视频.mkv")),
                                      EraserStandards::Standard::dod522022M().name, QStringLiteral("擦除失败")}};
        // Both rows begin as failed. completeRun then takes one result per row, in the order of
        // the rows: a.txt becomes a success and the video stays failed, which the two report items
        // below must match.
        QVERIFY(store.beginRun(QStringLiteral("WipeFile"), rows, &run).ok());
        QVERIFY(store.completeRun(run, {QStringLiteral("擦除成功"), QStringLiteral("擦除失败")}).ok());
        RunReport r;
        r.kind = QStringLiteral("WipeFile");
        r.outcome = QStringLiteral("cancelled");
        RunReport::Item a;
        a.path = rows[0].item;
        a.result = QStringLiteral("擦除成功");
        a.outcome = QStringLiteral("erased");
        RunReport::Item b;
        b.path = rows[1].item;
        b.result = QStringLiteral("擦除失败");
        b.outcome = QStringLiteral("cancelled");
        r.items = {a, b};
        QVERIFY(store.storeReport(run.timeKey, r).ok());
        screen->historyButtonAction();
        waitForSlides();
        shoot(window.get(), QStringLiteral("05b-history-reports"));
        screen->historyView()->outline()->expandAll();
        shoot(window.get(), QStringLiteral("05c-history-reports-open"));
        screen->closeHistoryView();
        waitForSlides();
    }

    void dialogs()
    {
        shootDialog(new ConfirmEraseViewController, QStringLiteral("06-confirm"));
        shootDialog(new AboutViewController, QStringLiteral("07-about"));
        shootDialog(new UpdateViewController(false), QStringLiteral("08-update-checking"));
        // Built on its own, since the message has to be set before shootDialog shows the dialog
        // and takes the picture.
        auto *noNetwork = new UpdateViewController(false);
        noNetwork->showNoNetwork();
        shootDialog(noNetwork, QStringLiteral("09-update-no-network"));
        shootDialog(new ExportViewController(files.filePath(QStringLiteral("擦除历史.html"))),
                    QStringLiteral("10-export-done"));
        // The long reason with its unbroken paths tests the label's wrapping. It is text to
        // display; nothing in this call creates or changes the key file it mentions.
        shootDialog(new ExportViewController(
                        files.filePath(QStringLiteral("擦除历史(2027-01-04 19-54-13).pdf")), false, nullptr,
                        QStringLiteral("签名密钥文件 /home/u/.local/share/dravoni/signing-key.pem "
                                       "的权限为 0644，其他用户也能读取或修改它，因此不使用它签名。"
                                       "请执行 chmod 600 /home/u/.local/share/dravoni/signing-key.pem "
                                       "后重试。")),
                    QStringLiteral("10b-export-failed"));
        shootDialog(new NTFSViewController, QStringLiteral("11-ntfs"));
        shootDialog(new QuestionDialog(QStringLiteral("擦除正在进行，现在退出会留下未擦除完的文件。"),
                                       QStringLiteral("选择“退出”会先停止擦除并记录结果。"), QStringLiteral("继续擦除"),
                                       QStringLiteral("退出")),
                    QStringLiteral("12-quit-during-run"));
    }

    void progressAndEndPages()
    {
        // With content: the passes write only the extents that hold data.
        const QString big = files.filePath(QStringLiteral("big.bin"));
        {
            // 96 blocks of 1,048,576 bytes make 100,663,296 bytes of real data, where file() would
            // only set a length. The inner scope closes the file, so buffered data is written out
            // before the run starts.
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'B');
            for (int i = 0; i < 96; ++i)
                QCOMPARE(f.write(block), qint64(block.size()));
        }
        EraserStandards::store(EraserStandards::StandardId::Dod522022M); // three passes
        // Earlier slots left files in the list; without this they would be part of the run.
        screen->clearListAction();
        screen->viewDragAction(rawPaths({big, file(QStringLiteral("b.txt"), 10)}));
        waitForSlides();
        // The large file's first pass waits on the device until the progress
        // page has been looked at and cancelled: a fast disk would otherwise
        // finish before the page is caught running, and the page then shows
        // a pass and the bytes done.
        std::atomic<bool> release = false;
        // Set by the hook to tell the test that a pass is done and the run is standing still. Both
        // flags are atomic because the hook waits on the erasing thread while the test goes on
        // handling the window.
        std::atomic<bool> held = false;
        // The hook is called for later passes too, but once release is true it no longer waits.
        // The deadline of 60 seconds ends the wait even if nobody releases it.
        erasure::setAfterPassHook([&release, &held](int, int) {
            held = true;
            QDeadlineTimer deadline(60000);
            while (!release && !deadline.hasExpired())
                QThread::msleep(2);
        });
        // A failed check leaves the slot early, and the hook refers to local flags. The guard
        // therefore lets a waiting hook go on and then takes the hook out; declared after the
        // flags, it runs before they are gone.
        const auto unhook = qScopeGuard([&release] {
            release = true;
            erasure::setAfterPassHook(nullptr);
        });
        screen->makeSureToEraserSelectFiles();
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), 30000);
        QTRY_VERIFY(screen->progressPage()->x() == 0);
        QTRY_VERIFY(screen->progressLine()->text().startsWith(QStringLiteral("第 1 次，共 3 次")));
        shoot(window.get(), QStringLiteral("13-progress"));
        // The run is still held at this point, so it cannot end before the cancelling state has
        // been pictured; only the release below lets it go on.
        screen->cancelShred();
        shoot(window.get(), QStringLiteral("14-progress-cancelling"));
        release = true;
        // Visible alone is not enough: the page is also visible while it slides in, and x()
        // reaches 0 when it is in place.
        QTRY_VERIFY_WITH_TIMEOUT(screen->failPage()->isVisible() && screen->failPage()->x() == 0, 120000);
        shoot(window.get(), QStringLiteral("15-end-cancelled"));
        screen->backToStartAction();
        waitForSlides();

        // A second run, this time left to finish. The hook is still installed, but release stays
        // true, so the passes are not held up.
        screen->viewDragAction(rawPaths({file(QStringLiteral("c.txt"), 10)}));
        waitForSlides();
        screen->makeSureToEraserSelectFiles();
        QTRY_VERIFY_WITH_TIMEOUT(screen->successPage()->isVisible() && screen->successPage()->x() == 0, 60000);
        shoot(window.get(), QStringLiteral("16-end-success"));
        screen->backToStartAction();
        waitForSlides();
    }
};

DRAVONI_TEST_MAIN(TestPages, QApplication)
#include "tst_pages.moc"
