/*
 * Drives the erasure history view with real mouse clicks and key presses against runs that each
 * test writes straight into the SQLite store. A test records its runs first and then calls open(),
 * which builds a new controller and has it load the history. What is to happen in a dialog, a yes
 * or no or a typed file name, is set up before the click that brings the dialog up. The store is
 * shared by the tests, so it is emptied before each one. The export tests also read the written
 * file back, and one has headless chromium render and measure the page.
 */
#include "TestSupport.h"

#include "../widgets/AnswerQuestion.h"
#include "DialogHelpers.h"
#include "core/certificate/CertificateFiles.h"
#include "core/dispatch/Timing.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryRunSummary.h"
#include "ui/history/ExportViewController.h"
#include "ui/history/HistoryOutlineView.h"
#include "ui/history/HistoryViewController.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include "ui/history/HistoryRunsModel.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

namespace {

// Delegate that just counts close requests, so a test can tell a declined clearing (0) from one
// carried out (1).
struct Opener : HistoryVCDelegate {
    void closeHistoryView() override { ++closes; }
    int closes = 0;
};

// Records a run under a chosen time key, as the store lays it out.
void recordRun(const QString &key, const QString &kind, const QList<QStringList> &items)
{
    // Opens a connection of its own beside the store's. The temporary UTF-8 path lives until the
    // end of the full expression, which is long enough for sqlite3_open().
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(DoDataBase::returnDoDataBase().databasePath().toUtf8().constData(), &db), SQLITE_OK);
    // Prepares one statement, binds the values as text in the order given and runs it. SQLite
    // counts parameters from 1, hence i + 1.
    auto exec = [db](const char *sql, const QStringList &values) {
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
        // Holds the UTF-8 bytes while they are bound. SQLITE_TRANSIENT makes SQLite take its own
        // copy, so the list may grow without upsetting an earlier binding. The length of -1 means
        // each value ends at its first NUL.
        QList<QByteArray> keep;
        for (int i = 0; i < values.size(); ++i) {
            keep << values.at(i).toUtf8();
            sqlite3_bind_text(st, i + 1, keep.last().constData(), -1, SQLITE_TRANSIENT);
        }
        // A plain INSERT returns no rows, so its first step already ends in SQLITE_DONE; a broken
        // constraint gives another code and fails here.
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    };
    // Itmes has to stay spelled this way, because preparing the statement fails when a column name
    // does not match the table.
    const char *base = "INSERT INTO BaseTable (Itmes, ErasureAlgorithm,Result,Time) VALUES (?,?,?,?);";
    exec("INSERT INTO TimeBase (Time,Type) VALUES (?,?);", {key, kind});
    // The run's first row holds the column headings. A run with two items thus gets three rows,
    // and in the model the items are children 1 and 2, after the headings at 0.
    exec(base, {QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result"), key});
    // Each item must bring three strings: the path or volume text, the standard and the result.
    // All its rows share the run's key, which ties them to the TimeBase row.
    for (const QStringList &item : items)
        exec(base, {item.at(0), item.at(1), item.at(2), key});
    sqlite3_close(db);
}

// Deletes the runs one by one through the store's own interface. The keys are collected once
// before the loop, so deleting does not disturb the iteration.
void clearStore()
{
    for (const QString &key : DoDataBase::returnDoDataBase().readAll().runs.keys())
        DoDataBase::returnDoDataBase().deleteDataWithKey(key);
}

// An item view gets its mouse input through its viewport, so pos is in viewport coordinates, the
// same that visualRect() returns.
void clickAt(HistoryOutlineView *view, const QPoint &pos)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
}

// Searches the PATH and gives an empty string when nothing is found, which the export test takes
// as its cue to skip the rendering.
QString chromium()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Runs Debian's headless chromium on a local page with a fresh profile.
QByteArray runChromium(const QString &page, const QStringList &mode, const QString &profile)
{
    // The separate user data directory keeps this run apart from any chromium already open under
    // the same account and from that account's settings.
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("--disable-gpu"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"),
                     QStringLiteral("--user-data-dir=") + profile};
    // Chromium refuses to start as root with its sandbox on, so the switch is added for root
    // alone, as when tests run in a container.
    if (TestSupport::isRoot())
        args << QStringLiteral("--no-sandbox");
    args << mode << QUrl::fromLocalFile(page).toString();
    QProcess p;
    // Chromium logs to standard error. Keeping the channels apart leaves standard output with just
    // the dumped DOM.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(chromium(), args);
    // False after two minutes, and also when the program could not be started. The second wait
    // collects the killed process before QProcess is destroyed. Callers get whatever was printed
    // until then, perhaps nothing, and notice a failure by what the output lacks.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

} // namespace

// QtTest runs all test functions on one object, with init() before and cleanup() after each, so
// members keep their values from test to test unless they are reset there.
class TestHistoryView : public QObject
{
    Q_OBJECT

    std::unique_ptr<HistoryViewController> view;
    // Declared after the view and so destroyed before it. The view holds a pointer to it, but
    // cleanup() has already dropped the view by then.
    Opener opener;

    // Called again within a test, it builds a new view and then destroys the old one, which is how
    // a test looks at a store changed in the meantime. The view has to be shown, because
    // isVisible() is false for the pages of a hidden window.
    void open()
    {
        view = std::make_unique<HistoryViewController>();
        view->setDelegate(&opener);
        view->show();
        view->getEraserHistory();
    }

private Q_SLOTS:
    void init()
    {
        clearStore();
        opener.closes = 0;
        // A fiftieth of the normal scale keeps the waits short. It is set before each test because
        // quickSecondClickIsIgnored() raises it to 1.0.
        Timing::setScale(0.02);
    }

    void cleanup() { view.reset(); }

    // The runs are recorded as March, May, April, so neither the order of insertion nor its
    // reverse can pass for newest first. The keys go from year to second with leading zeros, so
    // their order as text is their order in time.
    void runsNewestFirstWithTheNewestOpen()
    {
        recordRun(QStringLiteral("2026-03-01 10-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/a"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        recordRun(QStringLiteral("2026-05-01 10-00-00"), QStringLiteral("WipeVolume"),
                  {{QStringLiteral("磁盘擦除:Data"), QStringLiteral("S"), QStringLiteral("擦除失败")}});
        recordRun(QStringLiteral("2026-04-01 10-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/b"), QStringLiteral("S"), QStringLiteral("擦除成功")},
                   {QStringLiteral("/c"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        open();
        QCOMPARE(view->historyAllArr(),
                 (QStringList{QStringLiteral("2026-05-01 10-00-00"), QStringLiteral("2026-04-01 10-00-00"),
                              QStringLiteral("2026-03-01 10-00-00")}));
        QVERIFY(view->listPage()->isVisible());
        QVERIFY(!view->emptyPage()->isVisible());
        QVERIFY(view->emptyAllButton()->buttonEnabled());
        // Only the newest run starts expanded. That fixes the visible rows used below: 0 is the
        // May run, 1 its headings, 2 its single item, 3 the April run.
        HistoryOutlineView *outline = view->outline();
        QVERIFY(outline->isExpanded(view->model()->index(0, 0)));
        QVERIFY(!outline->isExpanded(view->model()->index(1, 0)));
        // Visible rows: run, title row, its item, then the two closed runs.
        QCOMPARE(outline->indexForVisibleRow(1).data().toString(), QStringLiteral("项目"));
        // The headings are stored in English, as "Erasure Algorithm" and "Result"; the Chinese
        // words come from the view, not from the table.
        QCOMPARE(outline->indexForVisibleRow(1).siblingAtColumn(1).data().toString(), QStringLiteral("擦除标准"));
        QCOMPARE(outline->indexForVisibleRow(1).siblingAtColumn(2).data().toString(), QStringLiteral("结果"));
        QCOMPARE(outline->indexForVisibleRow(2).data().toString(), QStringLiteral("磁盘擦除:Data"));
        // A run's time as a reader writes it; its stored key stays as it is.
        QCOMPARE(outline->indexForVisibleRow(3).data().toString(), QStringLiteral("2026-04-01 10:00:00"));
        QCOMPARE(outline->indexForVisibleRow(3).data(Qt::UserRole).toString(), QStringLiteral("2026-04-01 10-00-00"));
        // The run row itself says what it was, and on what.
        QCOMPARE(outline->indexForVisibleRow(0).siblingAtColumn(1).data().toString(),
                 QStringLiteral("磁盘擦除 · Data"));
    }

    // With two runs and the first one open, the visible rows are 0 for the new run, 1 for its
    // headings, 2 for its item /new and 3 for the old run.
    void iconsFollowTheSelectedRunRow()
    {
        recordRun(QStringLiteral("2026-01-02 00-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/new"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        recordRun(QStringLiteral("2026-01-01 00-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/old"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        open();
        HistoryOutlineView *outline = view->outline();
        // Selecting a row inside the run keeps the run's key and hides the icons.
        view->selectRow(0);
        QCOMPARE(view->iconRunKey(), QStringLiteral("2026-01-02 00-00-00"));
        clickAt(outline, outline->visualRect(outline->indexForVisibleRow(2)).center());
        QCOMPARE(view->selectCellIndex(), 2);
        // The clicked key and the icon key are separate states: an item row still counts as its
        // run's selection, while the icon key turns empty because the row is not a run row.
        QCOMPARE(view->keyClickStr(), QStringLiteral("2026-01-02 00-00-00"));
        QCOMPARE(view->iconRunKey(), QString());

        // Delete through the icon on the first run: asked first, the safe
        // answer keeps it.
        clickAt(outline, outline->visualRect(outline->indexForVisibleRow(0)).center());
        QCOMPARE(view->selectCellIndex(), 0);
        QString asked;
        // The answer is arranged before the click, since the question comes up and is answered
        // while the click is being handled. By the time clickAt() returns, asked holds the
        // question's text.
        answerQuestion(false, &asked);
        clickAt(outline, outline->deleteIconCenter());
        QCOMPARE(asked, QStringLiteral("要删除这条擦除记录吗？"));
        QCOMPARE(view->historyAllArr().size(), 2);
        // Deleted on "删除": the next run moves up to row 0 and carries the
        // icons; a second click deletes it too.
        QTest::qWait(Timing::ms(HistoryOutlineView::kClickGuardMs) + 20);
        answerQuestion(true, &asked);
        clickAt(outline, outline->deleteIconCenter());
        QCOMPARE(view->historyAllArr(), QStringList{QStringLiteral("2026-01-01 00-00-00")});
        QCOMPARE(view->iconRunKey(), QStringLiteral("2026-01-01 00-00-00"));
        // A click too soon after the last one is dropped, as quickSecondClickIsIgnored() shows.
        // Waiting out the scaled guard time plus 20 ms makes the next click count.
        QTest::qWait(Timing::ms(HistoryOutlineView::kClickGuardMs) + 20);
        answerQuestion(true, &asked);
        // A click 12 pixels right of and 12 below the centre must still delete, so the icon's hit
        // area has to reach at least that far.
        clickAt(outline, outline->deleteIconCenter() + QPoint(12, 12));
        QVERIFY(view->historyAllArr().isEmpty());
        // Checked in the store as well as in the view, because the list could be empty on screen
        // while the runs were still on disk.
        QVERIFY(DoDataBase::returnDoDataBase().readAll().runs.isEmpty());
        QVERIFY(view->emptyPage()->isVisible());
    }

    // After a delete the next run moves up under the pointer, so a hasty double click could remove
    // two runs. Of three runs, two must be left here; without the guard it would be one.
    void quickSecondClickIsIgnored()
    {
        for (int i = 0; i < 3; ++i)
            recordRun(QStringLiteral("2026-02-0%1 00-00-00").arg(i + 1), QStringLiteral("WipeFile"),
                      {{QStringLiteral("/x"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        // At the scale of 0.02 the guard time could run out between the two clicks and the second
        // would rightly count, so this test needs the full length.
        Timing::setScale(1.0);
        open();
        view->selectRow(0);
        QString asked;
        answerQuestion(true, &asked);
        clickAt(view->outline(), view->outline()->deleteIconCenter());
        clickAt(view->outline(), view->outline()->deleteIconCenter());
        QCOMPARE(view->historyAllArr().size(), 2);
    }

    void clearingEmptiesTheStoreAndCloses()
    {
        // With no items given, recordRun() still writes the headings row, so such a run has a
        // TimeBase row and one BaseTable row.
        recordRun(QStringLiteral("2026-06-01 00-00-00"), QStringLiteral("WipeFile"), {});
        recordRun(QStringLiteral("2026-06-02 00-00-00"), QStringLiteral("WipeVolume"), {});
        open();
        // Asked first: the safe answer keeps every run.
        QString asked;
        answerQuestion(false, &asked);
        QTest::mouseClick(view->emptyAllButton(), Qt::LeftButton);
        QCOMPARE(asked, QStringLiteral("要清空所有擦除记录吗？"));
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs.size(), 2);
        QCOMPARE(opener.closes, 0);
        answerQuestion(true, &asked);
        QTest::mouseClick(view->emptyAllButton(), Qt::LeftButton);
        QVERIFY(DoDataBase::returnDoDataBase().readAll().runs.isEmpty());
        // One close for the accepted clearing, and none for the declined one before it, which was
        // checked at 0.
        QCOMPARE(opener.closes, 1);
        // A new view on the emptied store shows the other page and has nothing to clear, so its
        // button is disabled.
        open();
        QVERIFY(view->emptyPage()->isVisible());
        QVERIFY(!view->listPage()->isVisible());
        QVERIFY(!view->emptyAllButton()->buttonEnabled());
    }

    // A damaged history file says so instead of passing for an empty one, and
    // the runs in it are not offered for clearing.
    void unreadableHistoryIsNotShownAsEmpty()
    {
        recordRun(QStringLiteral("2026-07-01 00-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/x"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        const QString db = DoDataBase::returnDoDataBase().databasePath();
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole file is kept in memory so the damage can be undone later in this test; the
        // tests that follow use the same database.
        const QByteArray good = f.readAll();
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // SQLite recognises a database by the fixed text at its start. A file of nothing but x
        // lacks it and is refused as not being a database.
        f.write(QByteArray(4096, 'x'));
        f.close();
        open();
        // A damaged store and an empty one share this page. What tells them apart is the notice's
        // text, compared here and again at the end of the test.
        QVERIFY(view->emptyPage()->isVisible());
        QCOMPARE(view->emptyNotice()->text(), QStringLiteral("擦除历史无法读取"));
        QVERIFY(!view->emptyAllButton()->buttonEnabled());

        // The good bytes go back before clearStore() is called, since runs can be listed and
        // deleted only in a readable database.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
        f.close();
        open();
        QVERIFY(view->listPage()->isVisible());
        clearStore();
        open();
        QCOMPARE(view->emptyNotice()->text(), QStringLiteral("还没有擦除记录"));
    }

    // The longest standard name shows whole, a failure in its own colour,
    // the icons say what they do, and nothing scrolls sideways.
    void columnsFitAndFailuresStandOut()
    {
        const QString longest = QStringLiteral("Peter Gutmann's algorithm 35 (擦除35次)");
        const QString longPath = QStringLiteral(
            "/home/user/一个很长的文件夹名称/另一个很长的子文件夹/还在这里的文件.docx");
        recordRun(QStringLiteral("2026-06-01 00-00-00"), QStringLiteral("WipeFile"),
                  {{longPath, longest, QStringLiteral("擦除失败")},
                   {QStringLiteral("/a"), longest, QStringLiteral("擦除成功")}});
        open();
        HistoryOutlineView *outline = view->outline();
        // With the scroll bar off, anything beyond the right edge could not be reached, which is
        // why the widths of the columns are checked below.
        QCOMPARE(outline->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Child 0 of a run is its headings row, so the first recorded item, the failed one, is at
        // 1 and the successful one at 2.
        const QModelIndex failedRow = view->model()->index(1, 0, view->model()->index(0, 0));
        const QRect standardCell = outline->visualRect(failedRow.siblingAtColumn(1));
        const QFontMetrics fm(outline->font());
        // The text needs 12 pixels to spare besides its own width: a name 260 pixels wide asks for
        // a cell of at least 272. On failure the message gives both figures.
        QVERIFY2(fm.horizontalAdvance(longest) + 12 <= standardCell.width(),
                 qPrintable(QStringLiteral("%1 in %2").arg(fm.horizontalAdvance(longest)).arg(standardCell.width())));
        // The three columns stay inside the view.
        QVERIFY(outline->visualRect(failedRow.siblingAtColumn(2)).right() <= outline->viewport()->width());
        QCOMPARE(failedRow.siblingAtColumn(2).data(Qt::ForegroundRole).value<QBrush>().color(), Theme::failure());
        // A success sets no colour at all rather than a colour of its own, so the view draws it in
        // its normal text colour.
        const QModelIndex okRow = view->model()->index(2, 0, view->model()->index(0, 0));
        QVERIFY(!okRow.siblingAtColumn(2).data(Qt::ForegroundRole).isValid());

        outline->setIconRow(0);
        QCOMPARE(outline->iconToolTipAt(outline->exportIconCenter()), QStringLiteral("导出擦除证书"));
        QCOMPARE(outline->iconToolTipAt(outline->deleteIconCenter()), QStringLiteral("删除这条记录"));
        // A point away from both icons gives an empty text, so no tooltip is offered there.
        QCOMPARE(outline->iconToolTipAt(QPoint(5, 5)), QString());
    }

    // A collapsed run says what it was and how it ended; every run shows
    // its icons (dimmed unless selected), and they act on their own run.
    void runsSayWhatTheyWere()
    {
        // Three items of which two failed: the run row gives the total as "3 项" in its second
        // column and "2 项失败" in its third.
        recordRun(QStringLiteral("2026-03-03 00-00-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/a"), QStringLiteral("S"), QStringLiteral("擦除成功")},
                   {QStringLiteral("/b"), QStringLiteral("S"), QStringLiteral("擦除失败")},
                   {QStringLiteral("/c"), QStringLiteral("S"), QStringLiteral("擦除失败")}});
        // Both volume runs are stored under the same kind, WipeVolume. What was done is taken from
        // the item's text: the part before the colon names the erasure and the part after it the
        // volume, shown with " · " between them.
        recordRun(QStringLiteral("2026-03-02 00-00-00"), QStringLiteral("WipeVolume"),
                  {{QStringLiteral("剩余空间擦除:U 盘"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        recordRun(QStringLiteral("2026-03-01 00-00-00"), QStringLiteral("WipeVolume"),
                  {{QStringLiteral("磁盘擦除:备份"), QStringLiteral("S"), QStringLiteral("擦除失败")}});
        open();
        QAbstractItemModel *m = view->model();
        auto cell = [m](int run, int column) { return m->index(run, column).data().toString(); };
        QCOMPARE(cell(0, 1), QStringLiteral("文件擦除 · 3 项"));
        QCOMPARE(cell(0, 2), QStringLiteral("2 项失败"));
        QCOMPARE(m->index(0, 2).data(Qt::ForegroundRole).value<QBrush>().color(), Theme::failure());
        QCOMPARE(cell(1, 1), QStringLiteral("剩余空间擦除 · U 盘"));
        QCOMPARE(cell(1, 2), QStringLiteral("擦除成功"));
        QCOMPARE(cell(2, 1), QStringLiteral("磁盘擦除 · 备份"));
        QCOMPARE(cell(2, 2), QStringLiteral("擦除失败"));

        // Nothing selected yet: the last run's own delete icon deletes it.
        HistoryOutlineView *outline = view->outline();
        // The newest run opens expanded, which would push the others down. With all runs
        // collapsed, run 2 is also visible row 2.
        outline->collapseAll();
        // No row is selected for the icons, so the click below can find its run only by where the
        // icon is. Were a selected run used instead, a wrong one would go and the list compared
        // afterwards would differ.
        outline->setIconRow(-1);
        QString asked;
        answerQuestion(true, &asked);
        clickAt(outline, outline->deleteIconCenter(2));
        QCOMPARE(view->historyAllArr(),
                 (QStringList{QStringLiteral("2026-03-03 00-00-00"), QStringLiteral("2026-03-02 00-00-00")}));
    }

    // With its report a run says how it ended and why, in the colour of
    // that ending: a cancel in grey, a warning in amber, a failure in red
    // with its reason; a volume by its name and device; each item by its own
    // reason.
    void runsWithReportsSayHowTheyEnded()
    {
        DoDataBase &store = DoDataBase::returnDoDataBase();
        // The run is recorded before its report, which is stored under the same key and adds to
        // the rows rather than replacing them.
        auto recordWithReport = [&store](const QString &key, const QString &kind, const QList<QStringList> &rows,
                                         const RunReport &report) {
            recordRun(key, kind, rows);
            QVERIFY(store.storeReport(key, report).ok());
        };
        RunReport cancelled;
        cancelled.kind = QStringLiteral("WipeFile");
        cancelled.outcome = QStringLiteral("cancelled");
        cancelled.reason = QStringLiteral("用户取消了操作。");
        // Builds one report item from UTF-8 literals: path, stored result, outcome and reason.
        auto item = [](const char *path, const char *result, const char *outcome, const char *reason) {
            RunReport::Item i;
            i.path = QString::fromUtf8(path);
            i.result = QString::fromUtf8(result);
            i.outcome = QString::fromUtf8(outcome);
            i.reason = QString::fromUtf8(reason);
            return i;
        };
        // The stored result is "擦除失败" for both /b and /c. Only the report's outcome tells the item
        // stopped by the cancel from the one that really failed, so the view has to prefer the
        // report.
        cancelled.items = {item("/a", "擦除成功", "erased", ""),
                           item("/b", "擦除失败", "cancelled", "未完成：操作已取消"),
                           item("/c", "擦除失败", "failed", "没有权限，被拒绝")};
        recordWithReport(QStringLiteral("2026-08-04 10-00-00"), QStringLiteral("WipeFile"),
                         {{QStringLiteral("/a"), QStringLiteral("S"), QStringLiteral("擦除成功")},
                          {QStringLiteral("/b"), QStringLiteral("S"), QStringLiteral("擦除失败")},
                          {QStringLiteral("/c"), QStringLiteral("S"), QStringLiteral("擦除失败")}},
                         cancelled);
        // Name and device are both set, so the run row shows them as one, with the device in
        // brackets after the name.
        RunReport lost;
        lost.kind = QStringLiteral("WipeVolume");
        lost.outcome = QStringLiteral("failed");
        lost.reason = QStringLiteral("没有找到分区，请重试。");
        lost.volumeName = QStringLiteral("UI3VOL");
        lost.volumeDevice = QStringLiteral("/dev/loop3");
        recordWithReport(QStringLiteral("2026-08-03 10-00-00"), QStringLiteral("WipeVolume"),
                         {{QStringLiteral("磁盘擦除:UI3VOL"), QStringLiteral("S"), QStringLiteral("擦除失败")}}, lost);
        // The outcome is a success, but a caveat is attached. That alone turns the run's text into
        // a success with a warning and its colour to amber.
        RunReport warned;
        warned.kind = QStringLiteral("WipeFreeSpace");
        warned.outcome = QStringLiteral("erased");
        warned.volumeName = QStringLiteral("U 盘");
        warned.volumeDevice = QStringLiteral("/dev/sdb1");
        warned.caveats = {QStringLiteral("闪存设备")};
        recordWithReport(QStringLiteral("2026-08-02 10-00-00"), QStringLiteral("WipeVolume"),
                         {{QStringLiteral("剩余空间擦除:U 盘"), QStringLiteral("S"), QStringLiteral("擦除成功")}},
                         warned);
        // No volume name is set, and the row's text already holds the device path. Appending the
        // report's device as well would show it twice.
        RunReport purged;
        purged.kind = QStringLiteral("WipeVolume");
        purged.outcome = QStringLiteral("erased");
        purged.volumeDevice = QStringLiteral("/dev/nvme0n1");
        // A report that leaves the level unsaid (the default) never makes a purge a "Clear".
        recordWithReport(QStringLiteral("2026-08-01 10-00-00"), QStringLiteral("WipeVolume"),
                         {{QStringLiteral("设备清除:ACME SSD SN-1（/dev/nvme0n1）"),
                           QStringLiteral("Purge：NVMe Format"), QStringLiteral("擦除成功")}},
                         purged);
        // The keys go down from 08-04 to 08-01, so model rows 0 to 3 are cancelled, lost, warned
        // and purged, in the order they were recorded.
        open();
        QAbstractItemModel *m = view->model();
        auto text = [m](const QModelIndex &i) { return i.data().toString(); };
        // A device's own purge names the device once.
        QCOMPARE(text(m->index(3, 1)), QStringLiteral("设备清除 · ACME SSD SN-1（/dev/nvme0n1）"));
        auto colour = [m](const QModelIndex &i) { return i.data(Qt::ForegroundRole).value<QBrush>().color(); };
        const QModelIndex run0 = m->index(0, 2);
        QCOMPARE(text(m->index(0, 0)), QStringLiteral("2026-08-04 10:00:00"));
        QCOMPARE(text(run0), QStringLiteral("已取消"));
        QCOMPARE(colour(run0), Theme::secondaryText());
        // The run's items: erased, stopped by the cancel, refused before it.
        const QModelIndex parent = m->index(0, 0);
        QCOMPARE(text(m->index(1, 2, parent)), QStringLiteral("擦除成功"));
        // A cancelled item shows the bare word in grey without the reason from its report, while
        // the failed item below adds its reason after a colon.
        QCOMPARE(text(m->index(2, 2, parent)), QStringLiteral("已取消"));
        QCOMPARE(colour(m->index(2, 2, parent)), Theme::secondaryText());
        QCOMPARE(text(m->index(3, 2, parent)), QStringLiteral("擦除失败：没有权限，被拒绝"));
        QCOMPARE(colour(m->index(3, 2, parent)), Theme::failure());
        QCOMPARE(text(m->index(1, 1)), QStringLiteral("磁盘擦除 · UI3VOL（/dev/loop3）"));
        QCOMPARE(text(m->index(1, 2)), QStringLiteral("擦除失败：没有找到分区，请重试。"));
        QCOMPARE(colour(m->index(1, 2)), Theme::failure());
        // What an overwrite that ran to its end reached, in NIST SP 800-88's word.
        QCOMPARE(text(m->index(2, 1)), QStringLiteral("剩余空间擦除 · U 盘（/dev/sdb1） · Clear"));
        QCOMPARE(text(m->index(2, 2)), QStringLiteral("擦除成功，有警告"));
        QCOMPARE(colour(m->index(2, 2)), Theme::warning());
        // Asked before a delete by the time as shown.
        QString asked, detail;
        view->selectRow(0);
        answerQuestion(false, &asked, &detail);
        clickAt(view->outline(), view->outline()->deleteIconCenter());
        QVERIFY2(detail.contains(QStringLiteral("2026-08-04 10:00:00")), qPrintable(detail));
    }

    // The panel offers the certificate's formats: a PDF chosen there is
    // written as a signed PDF under the name typed, with its extension.
    void exportsAPdfThroughThePanel()
    {
        recordRun(QStringLiteral("2026-07-03 09-15-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/home/u/a.txt"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        open();
        // The X's are replaced to make a name of its own, and the folder is removed with its
        // contents when the test ends.
        QTemporaryDir out(TestSupport::homeDir() + QStringLiteral("/export-XXXXXX"));
        QString proposed;
        // The second filter is the PDF one. The name is typed without an extension, so
        // "certificate" has to end up as certificate.pdf.
        QCOMPARE(exportSelected(out.filePath(QStringLiteral("certificate")), &proposed,
                                HistoryViewController::exportFilters().at(1)),
                 QStringLiteral("导出完成"));
        const QString pdf = out.filePath(QStringLiteral("certificate.pdf"));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
        QVERIFY(CertificateFiles::verify(pdf, std::nullopt).valid);
    }

    // QtTest finds this table by the _data suffix and runs exportPathKeepsOneExtension() once for
    // each row.
    void exportPathKeepsOneExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        // The format goes through the table as an int and is turned back into the enum in the
        // test.
        const int page = int(ReportFile::Format::Html);
        QTest::newRow("plain") << "/d/x"
                               << "/d/x.html" << page;
        QTest::newRow("with extension") << "/d/x.html"
                                        << "/d/x.html" << page;
        QTest::newRow("upper case") << "/d/x.HTML"
                                    << "/d/x.HTML" << page;
        // An extension that is not a certificate's counts as part of the name, so /d/x.txt becomes
        // /d/x.txt.html.
        QTest::newRow("other extension") << "/d/x.txt"
                                         << "/d/x.txt.html" << page;
        QTest::newRow("a PDF chosen") << "/d/x"
                                      << "/d/x.pdf" << int(ReportFile::Format::Pdf);
        QTest::newRow("JSON chosen") << "/d/x"
                                     << "/d/x.json" << int(ReportFile::Format::Json);
        // A name with a certificate's extension keeps it, whatever was chosen.
        QTest::newRow("typed .pdf, page chosen") << "/d/x.pdf"
                                                 << "/d/x.pdf" << page;
        QTest::newRow("typed .html, PDF chosen") << "/d/x.html"
                                                 << "/d/x.html" << int(ReportFile::Format::Pdf);
    }
    void exportPathKeepsOneExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        QFETCH(int, format);
        QCOMPARE(HistoryViewController::exportPath(chosen, ReportFile::Format(format)), path);
    }

    // Named after the run, not after the moment of the export.
    void proposedNameIsTheRunsKey()
    {
        // The key goes into the name as stored, with hyphens in the time, and not in the form with
        // colons that the list shows.
        QCOMPARE(HistoryViewController::proposedExportName(QStringLiteral("2026-12-29 08-05-03")),
                 QStringLiteral("擦除历史(2026-12-29 08-05-03)"));
    }

    // Saves the selected run through the real panel under typed, as a person
    // does it: the panel shows the folder, the name is typed over the proposed
    // one, and only once the panel holds typed as its choice is it accepted.
    // Returns the title of the dialog that follows (empty when none came).
    QString exportSelected(const QString &typed, QString *proposed, const QString &filter = QString())
    {
        QString title;
        // Filled inside the panel's callback and compared after the click, so it stays empty and
        // fails the comparison if no panel came. That comparison sits in a lambda because QCOMPARE
        // contains a plain return, which a function returning QString cannot hold.
        QStringList chosen;
        DialogHelpers::whenShown<QFileDialog>([&](QFileDialog *panel) {
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // of the platform has no such child widget.
            auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            *proposed = name->text();
            if (!filter.isEmpty())
                panel->selectNameFilter(filter);
            const QFileInfo target(typed);
            // The folder is set before the name is typed, because the panel resolves a bare file
            // name against the folder it shows.
            panel->setDirectory(target.absolutePath());
            // With the proposed name selected, the first key typed replaces it instead of adding
            // to it.
            name->selectAll();
            QTest::keyClicks(name, target.fileName());
            chosen = panel->selectedFiles();
            // The panel is closed even when its choice is wrong, since the click that opened it
            // returns only once the panel is gone. The wrong choice is reported after that.
            if (chosen != QStringList{typed}) {
                panel->reject();
                return;
            }
            // Set up before the panel is accepted, because the result dialog follows from that.
            // The condition at the end passes over any popup whose content is not the export
            // result.
            DialogHelpers::whenShown<PopupWindow>(
                [&](PopupWindow *popup) {
                    auto *done = qobject_cast<ExportViewController *>(popup->content());
                    title = done->titleText();
                    QTest::mouseClick(done->okButton(), Qt::LeftButton);
                },
                [](PopupWindow *popup) { return qobject_cast<ExportViewController *>(popup->content()) != nullptr; });
            // QFileDialog::accept() is protected, so it is called by name through the meta-object,
            // with the same checks as when the Save button is pressed.
            QMetaObject::invokeMethod(panel, "accept");
        });
        view->selectRow(0);
        QTest::mouseClick(view->outline()->viewport(), Qt::LeftButton, {}, view->outline()->exportIconCenter());
        // The panel must have handed over what it showed as chosen.
        [&] { QCOMPARE(chosen, QStringList{typed}); }();
        return title;
    }

    // A page that cannot be written is never reported as exported.
    void failedExportSaysSo()
    {
        // The name typed below is "report", which does not exist yet, so the panel accepts it.
        // Only with the added extension does it meet the folder report.html, and the save itself
        // has to fail.
        recordRun(QStringLiteral("2026-07-02 12-30-00"), QStringLiteral("WipeFile"),
                  {{QStringLiteral("/home/u/a.txt"), QStringLiteral("S"), QStringLiteral("擦除成功")}});
        open();
        QTemporaryDir out(TestSupport::homeDir() + QStringLiteral("/export-XXXXXX"));
        // The page's name is taken by a folder: the save cannot replace it.
        QVERIFY(QDir().mkpath(out.filePath(QStringLiteral("report.html"))));
        QString proposed;
        QCOMPARE(exportSelected(out.filePath(QStringLiteral("report")), &proposed), QStringLiteral("导出失败"));
        // The folder must still be there, so the failed save has not removed what stood in its
        // way.
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("report.html"))).isDir());
    }

    void exportWritesAPageABrowserShows()
    {
        const QString key = QStringLiteral("2026-07-01 12-30-00");
        // The second path is longer than the table is wide, and has no blank.
        const QString longPath = QStringLiteral("/home/u/") + QString(30, QLatin1Char('d')) + QStringLiteral("/")
                                 + QString(160, QLatin1Char('x')) + QStringLiteral(".txt");
        // The first path holds the characters that HTML gives a meaning, to show that they are
        // escaped. The second is 203 characters long, 160 of them in a run with nowhere to break.
        recordRun(key, QStringLiteral("WipeFile"),
                  {{QStringLiteral("/home/u/a <b> & \"c\".txt"), QStringLiteral("DoD 5220.22-M (擦除3次)"),
                    QStringLiteral("擦除成功")},
                   {longPath, QStringLiteral("DoD 5220.22-M (擦除3次)"), QStringLiteral("擦除失败")}});
        open();
        QTemporaryDir out(TestSupport::homeDir() + QStringLiteral("/export-XXXXXX"));
        const QString typed = out.filePath(QStringLiteral("report.html"));
        QString proposed;
        const QString doneTitle = exportSelected(typed, &proposed);
        QCOMPARE(proposed, QStringLiteral("擦除历史(2026-07-01 12-30-00)"));
        QCOMPARE(doneTitle, QStringLiteral("导出完成"));
        // A name typed with its extension keeps it once.
        const QString page = typed;
        QVERIFY2(QFile::exists(page), qPrintable(page));
        QVERIFY(!QFile::exists(typed + QStringLiteral(".html")));

        if (chromium().isEmpty())
            QSKIP("Debian's chromium is not installed: the exported page was written but not rendered");
        QTemporaryDir profile(TestSupport::homeDir() + QStringLiteral("/chromium-XXXXXX"));
        // The dump is the DOM as chromium writes it out after parsing, not the bytes of the file,
        // so the checks below see what a reader's browser made of the page.
        QString dom = QString::fromUtf8(runChromium(page, {QStringLiteral("--dump-dom")}, profile.path()));
        // Paths may break after a slash, and only there unless a name is
        // wider than its column.
        dom.remove(QStringLiteral("<wbr>"));
        QVERIFY2(dom.contains(QStringLiteral("<table")), qPrintable(dom.left(400)));
        // The run's heading spans three columns, and the titles row is known by its class. The
        // last pattern wants a row without attributes, so it counts the two items and not the
        // titles.
        const int headings = int(dom.count(QRegularExpression(QStringLiteral("<th colspan=\"3\">"))));
        const int titles = int(dom.count(QRegularExpression(QStringLiteral("<tr class=\"title\">"))));
        const int rows = int(dom.count(QRegularExpression(QStringLiteral("<tr>\\s*<td>"))));
        QCOMPARE(headings, 1);
        QCOMPARE(titles, 1);
        QCOMPARE(rows, 2);
        QVERIFY(dom.contains(QStringLiteral("<th colspan=\"3\">2026-07-01 12:30:00</th>")));
        // When the DOM is written out, angle brackets and ampersands in text come as entities but
        // double quotes stay as they are, hence the mixed form expected here.
        QVERIFY(dom.contains(QStringLiteral("<td>/home/u/a &lt;b&gt; &amp; \"c\".txt</td>")));
        QVERIFY(dom.contains(QStringLiteral("<title>擦除历史</title>")));
        QVERIFY(dom.contains(QStringLiteral("<h1>擦除证书</h1>")));

        // Laid out by the browser: every result stays on one line, and the
        // long path breaks inside the table rather than widening it. A copy
        // of the page with a measuring script says so in its dumped DOM.
        {
            QFile in(page);
            QVERIFY(in.open(QIODevice::ReadOnly));
            // The script counts the line rectangles of each third cell, so text wrapped onto two
            // lines gives 2. It leaves the counts and the table's rounded width in an attribute of
            // the body, where the DOM dump can carry them out.
            QByteArray measured = in.readAll();
            measured.replace(
                "</body>",
                "<script>const lines = [...document.querySelectorAll('table tr td:nth-child(3)')].map(td => {"
                " const r = document.createRange(); r.selectNodeContents(td); return r.getClientRects().length; });"
                " const t = document.querySelector('table').getBoundingClientRect();"
                " document.body.setAttribute('data-measure', lines.join(',') + ';' + Math.round(t.width));"
                "</script></body>");
            // The script goes into a copy, so the exported page stays as written for the
            // screenshot further down.
            const QString copy = out.filePath(QStringLiteral("measured.html"));
            QFile w(copy);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(measured);
            w.close();
            QTemporaryDir measureProfile(TestSupport::homeDir() + QStringLiteral("/chromium-XXXXXX"));
            const QString measuredDom = QString::fromUtf8(runChromium(
                copy, {QStringLiteral("--dump-dom"), QStringLiteral("--window-size=1000,600")}, measureProfile.path()));
            // For an attribute of "1,1,1;800" the first group is 1,1,1 and the second 800.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("data-measure=\"([0-9,]*);([0-9]+)\"")).match(measuredDom);
            QVERIFY2(m.hasMatch(), qPrintable(measuredDom.left(600)));
            // The title row's "结果" and the two results.
            QCOMPARE(m.captured(1), QStringLiteral("1,1,1"));
            // The window is 1000 pixels wide, so there is room for a table to grow past 800.
            // Exactly 800 shows that the long path was broken within its column.
            QCOMPARE(m.captured(2).toInt(), 800);
        }

        // Without this variable no picture is taken. With it, the page is shot into that folder
        // for a person to look at; nothing about the picture is checked.
        const QByteArray shotsDir = qgetenv("DRAVONI_SCREENSHOT_DIR");
        if (!shotsDir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(shotsDir));
            QTemporaryDir shotProfile(TestSupport::homeDir() + QStringLiteral("/chromium-XXXXXX"));
            runChromium(
                page,
                {QStringLiteral("--screenshot=") + QString::fromLocal8Bit(shotsDir) + QStringLiteral("/export.png"),
                 QStringLiteral("--window-size=900,300")},
                shotProfile.path());
        }
    }
};

DRAVONI_TEST_MAIN(TestHistoryView, QApplication)
#include "tst_historyview.moc"
