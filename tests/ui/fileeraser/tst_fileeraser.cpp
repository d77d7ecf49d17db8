/*
 * Drives the file eraser screen inside a real main window and checks what it shows, what it stores
 * and what is left on disk. A typical test makes files in a temporary folder, drops them on the
 * screen, answers the confirmation dialog, waits for an end page and then looks at the file
 * system, the history database and the settings. Dialog answers are set up before the click that
 * opens the dialog. User defaults, the settings file and the history are shared by all tests, so
 * they are reset before each one. The hooks into the erase engine outlive a test function, so the
 * tests that set one also take it off again.
 */
#include "DialogHelpers.h"
#include "LoopVolume.h"
#include "StandardListKeys.h"
#include "TestSupport.h"

#include "../main/FakeModules.h"
#include "../widgets/AnswerQuestion.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/history/DoDataBase.h"
#include "core/jobs/ElapsedText.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "core/traces/FileUri.h"
#include "platform/Drives.h"
#include "platform/StorageCaveats.h"
#include "ui/about/AboutViewController.h"
#include "ui/about/UpdateViewController.h"
#include "ui/fileeraser/ConfirmEraseViewController.h"
#include "ui/fileeraser/FileEraserOpenPanel.h"
#include "ui/fileeraser/FileEraserTableModel.h"
#include "ui/fileeraser/FileEraserViewController.h"
#include "ui/fileeraser/SetEraserLevelVC.h"
#include "ui/history/ExportViewController.h"
#include "ui/main/MainWindowController.h"
#include "ui/main/NavigationEntryView.h"
#include "ui/widgets/FileEraserSortVC.h"
#include "ui/widgets/NTFSViewController.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/SortSelectBgView.h"
#include "ui/widgets/StandardPickerViewController.h"
#include "ui/widgets/TextImageButton.h"
#include <QCheckBox>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QLocale>
#include <QThread>
#include <algorithm>

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends a drag of local file names onto a drop area the way the desktop's file
// manager does (text/uri-list), entering and then dropping.
bool dropPaths(QWidget *target, const QStringList &paths)
{
    // The events below carry only a pointer to this object. sendEvent delivers synchronously, so a
    // local is enough: both events have been handled before it goes out of scope.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    // A refused enter ends the helper at once, as in a real drag, where no drop follows. A false
    // result therefore means refused on entering or refused on dropping; a test that must tell the
    // two apart sends the events itself, as dropOfOtherDataIsRefused does.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Fills a new file with the letter x, in pieces of at most 1 MiB, so that large fixtures do not
// need their whole size in memory. The checks inside return from this helper only: a failure is
// recorded against the running test, but the caller goes on with its next statement.
void writeFile(const QString &path, qint64 size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The buffer is the smaller of the size and 1 MiB. For 2,500,000 bytes it holds 1,048,576 and
    // the loop writes 1,048,576, 1,048,576 and 402,848. For size 0 the buffer is empty, the loop
    // does not run and an empty file remains.
    QByteArray chunk(qMin<qint64>(size, 1 << 20), 'x');
    qint64 left = size;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        QCOMPARE(f.write(chunk.constData(), n), n);
        left -= n;
    }
}

// Renders the label's rich text and returns only the characters, so a count such as 3/3 can be
// compared without the bold markup around its first number.
QString plain(const QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// Every run in the history store with its kind, straight from the database.
QList<QPair<QString, QString>> storedRuns()
{
    // Uses a connection of its own instead of DoDataBase's reading methods, so what a run stored
    // is checked independently of the code that reads it back. The query has no ORDER BY, so
    // callers should not lean on the order of several runs; the tests using it make one run each.
    // An unreadable store gives an empty list, which the callers' checks then report.
    QList<QPair<QString, QString>> runs;
    sqlite3 *db = nullptr;
    // sqlite3_open normally hands out a handle even when it fails, so the failure path has to
    // close it as well. Closing a null handle does nothing.
    if (sqlite3_open(DoDataBase::returnDoDataBase().databasePath().toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return runs;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Time, Type FROM TimeBase", -1, &st, nullptr) == SQLITE_OK) {
        // The text pointers belong to the statement and last only until the next step or the
        // finalize, so each value is copied into a QString while its row is current.
        while (sqlite3_step(st) == SQLITE_ROW)
            runs.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                         QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)))});
    }
    // If preparing failed, st is still null and finalizing it does nothing. The statement must go
    // before the connection, because sqlite3_close refuses to close while a statement is still
    // open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return runs;
}

void clearHistory()
{
    TestSupport::freshHistoryDatabase();
}

using DialogHelpers::click;
using DialogHelpers::whenDialogOpens;

// Pages slide in and out, so a page on the move is already visible while its x is not yet 0. Only
// both conditions together mean that it has arrived, which is why callers mostly poll this with
// QTRY_VERIFY after an action.
bool onPage(QWidget *page)
{
    return page->isVisible() && page->x() == 0;
}

} // namespace

// Holds the fixture that the test functions share. Qt Test calls init before and cleanup after
// each test function, and for data-driven ones around each row, so a row starts with its own
// window, folder, settings and history. Anything a test changes outside these members has to be
// undone by the test itself or by cleanup.
class TestFileEraser : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowController> window;
    // The modules still to come, so the column has its six entries.
    std::unique_ptr<FakeWipeScreen> wipe;
    std::unique_ptr<FakeDiskToolsScreen> tools;
    std::unique_ptr<FakeModule> uninstall;
    std::unique_ptr<FakeModule> browser;
    // Belongs to the window, which is why it is a plain pointer. It is looked up in init once the
    // window exists and set to null in cleanup after the window is gone.
    FileEraserViewController *screen = nullptr;
    // Owns the test's files: destroying the object deletes the folder and what is left in it.
    // Fixtures placed elsewhere, such as on the desktop or in the trash, are not covered by it.
    std::unique_ptr<QTemporaryDir> dir;

    // Makes the parent folders first, so a name may contain a path: "folder/inner/b.bin" needs no
    // separate step. Returns the full path, which is also what the screen shows for the entry.
    QString file(const QString &name, qint64 size = 10)
    {
        const QString path = dir->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, size);
        return path;
    }

    // Turns each entry's isEnd flag into a word, so that one comparison covers the whole column
    // and a mismatch prints a readable list. Here "on" means that the entry can be used, "off"
    // that a run has locked it.
    QStringList navigationEnabled() const
    {
        QStringList states;
        for (NavigationEntryView *e : window->entries())
            states << (e->isEnd() ? QStringLiteral("on") : QStringLiteral("off"));
        return states;
    }

    // Confirms the erase of the selected entries through the real dialog.
    void confirmErase()
    {
        // The answer has to be in place before the click, since the dialog comes up as a result of
        // it. When this helper returns, the run has been asked for but need not have ended;
        // callers wait for an end page.
        whenDialogOpens<ConfirmEraseViewController>([](ConfirmEraseViewController *d) { click(d->continueButton()); });
        click(screen->eraseButton());
    }

private Q_SLOTS:
    // The program speaks Chinese from its start on, the file types too.
    void initTestCase()
    {
        // A default locale reaches only the QLocale objects constructed after it is set, so this
        // happens once, before the first window is made.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    }

    // The order matters: settings, defaults and history are put in place before the window is
    // constructed, so the screen starts from them and not from what the previous test left.
    void init()
    {
        // Clears the whole settings domain. Without it a pass count or standard stored by one
        // test, such as the 35 passes of the picker test, would decide how the next test's files
        // are erased.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain()).clear();
        EraserStandards::writeFirstRunDefaults();
        clearHistory();
        // This value is the marker for an erase not yet looked at in the history. With "0" the
        // history button starts with its plain image, which oneFileRunSucceedsAndIsRecorded relies
        // on before its run sets the marker to "1".
        SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("0"));
        dir = std::make_unique<QTemporaryDir>(TestSupport::homeDir() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(dir->isValid());
        window = std::make_unique<MainWindowController>(nullptr, MainWindowController::Modules::FileEraserOnly);
        wipe = std::make_unique<FakeWipeScreen>();
        tools = std::make_unique<FakeDiskToolsScreen>();
        uninstall = std::make_unique<FakeModule>(QStringLiteral("软件卸载"), QStringLiteral("ic_uninstall"));
        browser = std::make_unique<FakeModule>(QStringLiteral("浏览器清理"), QStringLiteral("ic_internet"));
        // The window is given plain pointers; the test keeps ownership of the modules. They
        // therefore have to live as long as the window uses them, which the order in cleanup takes
        // care of.
        for (Module *m : std::initializer_list<Module *>{wipe.get(), tools.get(), uninstall.get(), browser.get()})
            window->registerModule(m);
        window->show();
        // The eraser screen is looked up by type in the window's first area instead of being
        // constructed here, so the tests work on the object the window itself made.
        screen = window->moduleArea(0)->findChild<FileEraserViewController *>();
        QVERIFY(screen);
    }

    void cleanup()
    {
        // confirmationShowsTheStorageWarning points the platform code at a tree inside the
        // temporary folder. That root is replaced before the folder is deleted, and here rather
        // than in the test, so that it also happens when a check there returned early.
        platform::setSysfsRoot(QString());
        // A test that failed half way can leave its run going. Waiting here, for two minutes at
        // most, keeps the window and the files from being torn down under a working run.
        if (screen && screen->isRunning())
            QTRY_VERIFY_WITH_TIMEOUT(!screen->isRunning(), 120000);
        // The window goes before the modules registered with it. The screen was the window's
        // child, so its pointer is dead from here on and is set to null before the next init.
        window.reset();
        wipe.reset();
        tools.reset();
        uninstall.reset();
        browser.reset();
        screen = nullptr;
        dir.reset();
    }

    // The window opens on the start page and makes nothing else: the list
    // with its table comes with the first entry, the run's pages with the
    // first erase.
    void laterPagesAreMadeWhenFirstNeeded()
    {
        // The pages are counted by their widgets: a table exists only once the list page is made,
        // a progress bar only once the run's pages are. Asking the screen for its table or bar by
        // accessor could make the page, so the children are searched instead.
        QVERIFY(screen->findChildren<QTableView *>().isEmpty());
        QVERIFY(screen->findChildren<QProgressBar *>().isEmpty());
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("a.txt"))}));
        QCOMPARE(screen->findChildren<QTableView *>().size(), 1);
        QVERIFY(screen->findChildren<QProgressBar *>().isEmpty());
        // The page made late shows the list as it is.
        QVERIFY(screen->countLabel()->text().startsWith(QStringLiteral("已选择：")));
        QVERIFY(screen->eraseButton()->buttonEnabled());
    }

    void dropAddsListedEntriesOnce()
    {
        // Sizes are chosen for the decimal units in which the screen shows them: 1234 bytes read
        // as 1.23 KB, and the folder's 2500 and 500 bytes add up to 3.00 KB. The larger of the two
        // lies one level deeper, so the sum is right only if the walk goes into subfolders.
        const QString a = file(QStringLiteral("a.txt"), 1234);
        QDir().mkpath(dir->filePath(QStringLiteral("folder/inner")));
        file(QStringLiteral("folder/inner/b.bin"), 2500);
        file(QStringLiteral("folder/c.pdf"), 500);
        QVERIFY(dropPaths(screen->startDropArea(), {a, dir->filePath(QStringLiteral("folder"))}));
        // The second drop of the same file is accepted like any other, yet the count stays at two:
        // a path already in the list is passed over without refusing the drop.
        QVERIFY(dropPaths(screen->listDropArea(), {a}));
        QCOMPARE(screen->valueArr().count(), 2);
        QTRY_VERIFY(onPage(screen->listPage()));
        FileEraserTableModel *model = screen->tableModel();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->cellText(0, FileEraserTableModel::Name), QStringLiteral("a.txt"));
        QCOMPARE(model->cellText(0, FileEraserTableModel::Path), a);
        QCOMPARE(model->cellText(0, FileEraserTableModel::Size), QStringLiteral("1.23 KB"));
        // The type says what the file is, not its extension.
        QCOMPARE(model->cellText(0, FileEraserTableModel::Type), QStringLiteral("纯文本文档"));
        QCOMPARE(model->cellText(1, FileEraserTableModel::Type), QStringLiteral("文件夹"));
        // A folder's size fills in once its walk is done: what it holds.
        QTRY_COMPARE(model->cellText(1, FileEraserTableModel::Size), QStringLiteral("3.00 KB"));
        QVERIFY(screen->valueArr().at(1).contentsMeasured);
        // Tooltips carry the cell's full text.
        QCOMPARE(model->index(0, FileEraserTableModel::Path).data(Qt::ToolTipRole).toString(), a);
        QCOMPARE(model->index(1, FileEraserTableModel::Size).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("3.00 KB"));
        // The check box column has no text; its state is drawn as an image, so a decoration that
        // is not null is what proves that a box is shown.
        QCOMPARE(model->index(0, FileEraserTableModel::CheckBox).data(Qt::DecorationRole).isNull(), false);
    }

    void dropOfOtherDataIsRefused()
    {
        // The three cases differ in where they are decided: plain text is turned away on entering,
        // a web link only on dropping, and an image is accepted in both steps but adds nothing.
        // The events are sent one by one because dropPaths offers only local files and gives a
        // single result.
        QMimeData text;
        text.setText(QStringLiteral("just text"));
        QDragEnterEvent textEnter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen->startDropArea(), &textEnter);
        QVERIFY(!textEnter.isAccepted());

        // Links offer names but no local file: refused when dropped.
        QMimeData mime;
        mime.setUrls({QUrl(QStringLiteral("https://example.invalid/page.html"))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen->startDropArea(), &enter);
        QVERIFY(enter.isAccepted());
        // Cleared right before the drop, so that the error line looked for afterwards can only
        // come from this drop and not from entering or from the start of the window.
        TestSupport::clearLog();
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen->startDropArea(), &drop);
        QVERIFY(!drop.isAccepted());
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("Error MyNSView performDragOperation")));
        QVERIFY(screen->valueArr().isEmpty());

        // Image data is taken and ignored.
        QMimeData image;
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        image.setImageData(picture);
        QDragEnterEvent imageEnter(QPoint(20, 20), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen->startDropArea(), &imageEnter);
        QVERIFY(imageEnter.isAccepted());
        TestSupport::clearLog();
        QDropEvent imageDrop(QPointF(20, 20), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen->startDropArea(), &imageDrop);
        QVERIFY(imageDrop.isAccepted());
        // An ignored image differs from a refused link in two ways: the drop counts as accepted,
        // and nothing is written to the log.
        QVERIFY(TestSupport::logLines().isEmpty());
        QVERIFY(screen->valueArr().isEmpty());
    }

    void rootEndsTheBatch()
    {
        // The position of "/" in the batch is the point: the entry before it is kept, the one
        // after it is not added, although that file exists and would be accepted alone.
        const QString a = file(QStringLiteral("a"));
        const QString b = file(QStringLiteral("b"));
        QVERIFY(dropPaths(screen->startDropArea(), {a, QStringLiteral("/"), b}));
        QCOMPARE(screen->valueArr().count(), 1);
        QCOMPARE(screen->valueArr().at(0).shownPath, a);
        // What was added before "/" is shown, not left hidden in the list.
        QCOMPARE(screen->tableModel()->rowCount(), 1);
        QTRY_VERIFY(onPage(screen->listPage()));
    }

    // Follows one list of three through its selection states. New entries arrive selected, so it
    // starts at 3 of 3; leaving one out gives 2 of 3, the button fills it up to 3, and pressing it
    // again takes it down to 0, where the label changes from a selected count to a plain total.
    void countsAndButtons()
    {
        QVERIFY(dropPaths(screen->startDropArea(),
                          {file(QStringLiteral("1")), file(QStringLiteral("2")), file(QStringLiteral("3"))}));
        QCOMPARE(plain(screen->countLabel()), QStringLiteral("已选择：3/3 项"));
        // plain() drops the markup, so the bold type of the selected number is checked on the raw
        // text of the label.
        QVERIFY(screen->countLabel()->text().contains(QStringLiteral("font-weight:bold;\">3</span>/3")));
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("取消全选"));

        screen->toggleSelect(1);
        QCOMPARE(plain(screen->countLabel()), QStringLiteral("已选择：2/3 项"));
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("全选"));
        QVERIFY(screen->eraseButton()->buttonEnabled());

        // With a partial selection the button completes it instead of clearing it. Only when all
        // entries are selected does the same button clear them, as its caption says at each stage.
        click(screen->selectAllButton());
        QCOMPARE(screen->valueArr().selectedCount(), 3);
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("取消全选"));

        click(screen->selectAllButton());
        QCOMPARE(screen->valueArr().selectedCount(), 0);
        QCOMPARE(plain(screen->countLabel()), QStringLiteral("共 3 项"));
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("全选"));
        QVERIFY(!screen->eraseButton()->buttonEnabled());

        // A click on a row's check box selects that entry again.
        QTableView *table = screen->tableView();
        // visualRect answers in the coordinates of the table's viewport, so the click is sent to
        // the viewport and not to the table, whose origin also takes in the header.
        const QRect cell = table->visualRect(screen->tableModel()->index(0, FileEraserTableModel::CheckBox));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(plain(screen->countLabel()), QStringLiteral("已选择：1/3 项"));
        QVERIFY(screen->eraseButton()->buttonEnabled());
    }

    void openPanelAddsFilesAndFolders()
    {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(QDir().mkpath(desktop + QStringLiteral("/相册")));
        writeFile(desktop + QStringLiteral("/note.txt"), 50);
        writeFile(desktop + QStringLiteral("/.hidden"), 5);
        // These are filled inside the open panel and compared after it has closed, because the
        // panel and its models may no longer exist by then.
        QString startedIn;
        QString confirmLabel;
        QStringList shown;
        QString noteSize;
        QString folderType;
        QRect frame;
        // Once the panel is up and its file model has read the folder, which
        // it does on a thread of its own and says so.
        bool looked = false;
        const auto look = [&](FileEraserOpenPanel *panel) {
            auto *fs = panel->findChild<QFileSystemModel *>();
            auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
            // The panel is ready when its model has both visible fixtures, the note and the
            // folder; a file already hidden by the filter does not count. Until then this returns
            // without marking anything as done, and the next directoryLoaded signal tries again.
            // The looked flag stops a later signal from answering the panel a second time.
            if (looked || !fs || !list || fs->rowCount(fs->index(panel->directory().absolutePath())) < 2)
                return;
            looked = true;
            startedIn = panel->directory().absolutePath();
            confirmLabel = panel->labelText(QFileDialog::Accept);
            const QModelIndex root = fs->index(startedIn);
            for (int i = 0; i < fs->rowCount(root); ++i)
                shown << fs->index(i, 0, root).data().toString();
            // The view shows the file model through the panel's columns.
            auto *proxy = qobject_cast<QAbstractProxyModel *>(list->model());
            QVERIFY(proxy && proxy->sourceModel() == fs);
            // The file model and the view use different indexes, because the panel's proxy sits
            // between them. Selecting and reading the shown columns need proxy indexes; column 1
            // gives the size and column 2 the kind.
            const QModelIndex noteRow = proxy->mapFromSource(fs->index(desktop + QStringLiteral("/note.txt")));
            const QModelIndex folderRow = proxy->mapFromSource(fs->index(desktop + QStringLiteral("/相册")));
            noteSize = noteRow.siblingAtColumn(1).data().toString();
            folderType = folderRow.siblingAtColumn(2).data().toString();
            // Both entries selected at once, the folder among them.
            list->selectionModel()->select(folderRow, QItemSelectionModel::Select);
            list->selectionModel()->select(noteRow, QItemSelectionModel::Select);
            // Moves the panel off the place where it opened. Otherwise the second panel could
            // match this frame just by opening at the default position, and the check that the
            // place is remembered would prove nothing.
            panel->move(panel->pos() + QPoint(7, 9));
            frame = panel->geometry();
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            // reject further down is called in the same way.
            QMetaObject::invokeMethod(panel, "accept");
        };
        DialogHelpers::whenShown<FileEraserOpenPanel>([&](FileEraserOpenPanel *panel) {
            // The signal is connected before the direct look that follows. If the folder is
            // already loaded, the direct look does the work; if not, the signal does. Either way
            // the panel is answered once.
            if (auto *fs = panel->findChild<QFileSystemModel *>())
                connect(fs, &QFileSystemModel::directoryLoaded, panel, [&look, panel] { look(panel); });
            look(panel);
        });
        screen->selectFileButtonAction();
        QTRY_COMPARE(screen->valueArr().count(), 2);
        QCOMPARE(startedIn, desktop);
        QCOMPARE(confirmLabel, QStringLiteral("添加"));
        QVERIFY(!shown.contains(QStringLiteral(".hidden")));
        // Sizes and kinds in the list's words, whatever the system's locale.
        QCOMPARE(noteSize, QStringLiteral("50 字节"));
        QCOMPARE(folderType, QStringLiteral("文件夹"));
        QStringList added{screen->valueArr().at(0).shownPath, screen->valueArr().at(1).shownPath};
        // The order in which the two selected entries are added is not part of what is tested, so
        // the paths are sorted before they are compared.
        added.sort();
        QCOMPARE(added, (QStringList{desktop + QStringLiteral("/note.txt"), desktop + QStringLiteral("/相册")}));
        QTRY_VERIFY(onPage(screen->listPage()));

        // The next panel opens where the last one was left.
        screen->selectFileButtonAction();
        FileEraserOpenPanel *again = nullptr;
        // The search is repeated at each poll, since the second panel need not exist right after
        // the action. The assignment keeps the one that was found for the checks that follow.
        QTRY_VERIFY((again = window->findChild<FileEraserOpenPanel *>()) && again->isVisible());
        QCOMPARE(again->geometry(), frame);
        QMetaObject::invokeMethod(again, "reject");
        QTRY_VERIFY(!window->findChild<FileEraserOpenPanel *>());
        QCOMPARE(screen->valueArr().count(), 2);
    }

    void openPanelListsUndecodableNames()
    {
        // Names that are not UTF-8 are left out by Qt's file model: the panel
        // lists them itself, escaped, and adds them as the bytes on disk.
        const QByteArray desktop = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        QVERIFY(QDir().mkpath(QFile::decodeName(desktop)));
        // The bytes 0xFF and 0xFE cannot occur in UTF-8, and 0xE7 0x85 is the start of a
        // three-byte character whose last byte is missing. A QString could not carry these names
        // unchanged, so they stay byte arrays and the entries are made with system calls.
        const QByteArray badFile = desktop + "/report-\xff\xfe.txt";
        const QByteArray badFolder = desktop + "/\xe7\x85-photos";
        const QByteArray hiddenBad = desktop + "/.\xff-hidden";
        for (const QByteArray &p : {badFile, hiddenBad}) {
            const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
            ::close(fd);
        }
        QCOMPARE(::mkdir(badFolder.constData(), 0755), 0);
        writeFile(QFile::decodeName(desktop) + QStringLiteral("/plain.txt"), 5);
        // The desktop lies outside the test's temporary folder, so these entries need removing
        // here. The guard also runs when a check returns early, and it uses the raw bytes, as the
        // names cannot be formed any other way.
        auto cleanup = qScopeGuard([&] {
            ::unlink(badFile.constData());
            ::unlink(hiddenBad.constData());
            ::rmdir(badFolder.constData());
        });

        QStringList listed;
        bool titleShown = false;
        // The panel lists what it cannot decode as it shows itself.
        DialogHelpers::whenShown<FileEraserOpenPanel>([&](FileEraserOpenPanel *panel) {
            QListWidget *list = panel->undecodableList();
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            titleShown = list->isVisible();
            // Two items are expected: the folder and the report file. The third bad name begins
            // with a dot and is left out like other hidden entries, so items 0 and 1 are the whole
            // list.
            list->item(0)->setSelected(true);
            list->item(1)->setSelected(true);
            QMetaObject::invokeMethod(panel, "accept");
        });
        screen->selectFileButtonAction();
        QTRY_COMPARE(screen->valueArr().count(), 2);
        QVERIFY(titleShown);
        QCOMPARE(listed, (QStringList{QStringLiteral("\\xe7\\x85-photos"), QStringLiteral("report-\\xff\\xfe.txt")}));
        // Compares the bytes stored with the entries, not the shown text: the escaped form is for
        // reading only, and an erase that used it would look for a file that does not exist. A set
        // is used because the order of adding does not matter.
        QSet<QByteArray> added{screen->valueArr().at(0).path, screen->valueArr().at(1).path};
        QCOMPARE(added, (QSet<QByteArray>{badFile, badFolder}));
        for (int i = 0; i < 2; ++i) {
            const FileObj &obj = screen->valueArr().at(i);
            QCOMPARE(obj.isDir, obj.path == badFolder);
        }
    }

    void contextMenuOffersOpenAndReveal()
    {
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("m.txt"))}));
        QStringList items;
        // The timer has to be set before the menu is asked for. The texts are compared directly
        // after the signal, so the menu must have been read and closed while the signal was still
        // being handled.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            for (QAction *a : menu->actions())
                items << a->text();
            menu->close();
        });
        QTableView *table = screen->tableView();
        const QPoint at = table->visualRect(screen->tableModel()->index(0, FileEraserTableModel::Path)).center();
        Q_EMIT table->customContextMenuRequested(at);
        QCOMPARE(items, (QStringList{QStringLiteral("打开"), QStringLiteral("在文件夹中查看")}));
        // Below the last row there is no entry and no menu.
        bool menuShown = false;
        // If a menu did appear here, nobody would answer it, so the timer notes it and closes it.
        // The wait of 100 ms that follows outlasts the 50 ms of the timer, which makes sure the
        // look has happened before the result is read and before the captured local goes away.
        QTimer::singleShot(50, this, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        Q_EMIT table->customContextMenuRequested(QPoint(10, table->viewport()->height() - 5));
        QTest::qWait(100);
        QVERIFY(!menuShown);
    }

    void clearingReturnsToStart()
    {
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("x"))}));
        QTRY_VERIFY(onPage(screen->listPage()));
        screen->clearListAction();
        QVERIFY(screen->valueArr().isEmpty());
        QTRY_VERIFY(!screen->listPage()->isVisible());
        QVERIFY(screen->startPage()->isVisible());
        QCOMPARE(plain(screen->countLabel()), QStringLiteral("共 0 项"));
    }

    void sortMenuSortsAndNewEntriesGoLast()
    {
        QVERIFY(
            dropPaths(screen->startDropArea(), {file(QStringLiteral("small"), 10), file(QStringLiteral("big"), 5000),
                                                file(QStringLiteral("mid"), 300)}));
        click(screen->sortButton());
        // A QPointer turns null by itself when the popover is deleted, so the test can wait for
        // the menu to go without touching a dead object.
        QPointer<PopoverWindow> popover = screen->sortPopover();
        QVERIFY(popover);
        auto *menu = qobject_cast<FileEraserSortVC *>(popover->content());
        QVERIFY(menu);
        // Two marks are shown at once, one for the key and one for the direction. Row 0 and
        // ascending are the state before any choice.
        QVERIFY(menu->isMarked(0) && menu->isMarked(FileEraserSortVC::kAscending));
        // Tells the popover that the pointer is inside it. Without this its own timer may close it
        // while the test is still working with the row, as popoverClosesByItselfUnlessEntered
        // shows.
        QEnterEvent enter(QPointF(5, 15), QPointF(5, 15), QPointF(5, 15));
        QCoreApplication::sendEvent(popover, &enter);
        QTest::mouseClick(menu->rowView(1), Qt::LeftButton);
        QTRY_VERIFY(!popover);
        click(screen->sortButton());
        menu = qobject_cast<FileEraserSortVC *>(screen->sortPopover()->content());
        QTest::mouseClick(menu->rowView(FileEraserSortVC::kDescending), Qt::LeftButton);
        // The first visit chose the key and this one only the direction, yet the button names
        // both: the choice of size has survived the closing of the menu. The sizes 5000, 300 and
        // 10 then give big, mid, small.
        QCOMPARE(screen->sortButton()->text(), QStringLiteral("大小、降序"));
        QTRY_COMPARE(screen->valueArr().at(0).name, QStringLiteral("big"));
        QCOMPARE(screen->valueArr().at(1).name, QStringLiteral("mid"));
        QCOMPARE(screen->valueArr().at(2).name, QStringLiteral("small"));

        // With 90,000 bytes this is the largest entry and would come first under the descending
        // order in force. It stays at index 3, because a drop appends and does not sort the list
        // again.
        QVERIFY(dropPaths(screen->listDropArea(), {file(QStringLiteral("huge"), 90000)}));
        QCOMPARE(screen->valueArr().at(3).name, QStringLiteral("huge"));
    }

    void popoverClosesByItselfUnlessEntered()
    {
        // Covers the two ways the menu goes away on its own. Left alone, it closes after its
        // waiting time; once the pointer has entered, it stays until the pointer leaves.
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("f"))}));
        click(screen->sortButton());
        QPointer<PopoverWindow> untouched = screen->sortPopover();
        QVERIFY(untouched && untouched->isVisible());
        // A second click while it waits for the pointer opens no second menu.
        click(screen->sortButton());
        QCOMPARE(screen->sortPopover(), untouched.data());
        QTRY_VERIFY(!untouched);

        click(screen->sortButton());
        QPointer<PopoverWindow> entered = screen->sortPopover();
        QEnterEvent enter(QPointF(5, 15), QPointF(5, 15), QPointF(5, 15));
        QCoreApplication::sendEvent(entered, &enter);
        QVERIFY(!entered->isOpenFlagSet());
        // Waits three times the closing time and a little more, so that a timer that was still
        // running would certainly have fired before the popover is checked to be there.
        QTest::qWait(3 * Timing::ms(PopoverWindow::kAutoCloseMs) + 50);
        QVERIFY(entered);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(entered, &leave);
        QTRY_VERIFY(!entered);
    }

    void pickerStoresChoiceEvenWhenCancelled()
    {
        // The choice in the picker and the answer to the dialog are separate decisions: the
        // standard is stored at the moment its row is clicked, and cancelling the dialog
        // afterwards stops the erase but does not take the choice back.
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("keep"))}));
        QString labelAfterChoice;
        bool pickerClosed = false;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *d) {
            QCOMPARE(d->levelLabel()->text(), EraserStandards::Standard::hmgIs5().name);
            click(d->standardControl());
            // Remembers the first popover, because the second click on the control must leave that
            // same one open instead of stacking another on it.
            PopoverWindow *first = d->pickerOpener().popover();
            click(d->standardControl());
            QCOMPARE(d->pickerOpener().popover(), first);
            StandardPickerViewController *picker = d->pickerOpener().picker();
            QVERIFY(picker);
            QCOMPARE(picker->rowText(7)->text(), EraserStandards::Standard::gutmann().name);
            QWidget *row = picker->rowView(7);
            // The click goes to the popover's native window at the place where the row lies, so it
            // takes the window's own path down to the row. Sending it straight to the row widget
            // would skip that delivery.
            QTest::mouseClick(d->pickerOpener().popover()->windowHandle(), Qt::LeftButton, {},
                              row->mapTo(row->window(), row->rect().center()));
            labelAfterChoice = d->levelLabel()->text();
            pickerClosed = d->pickerOpener().popover() == nullptr || !d->pickerOpener().popover()->isVisible();
            click(d->cancelButton());
        });
        click(screen->eraseButton());
        // Count and tag are written as a pair: 35 passes and tag 7 both stand for the standard in
        // row 7. The stored values are read after the cancel, which shows that cancelling left
        // them alone.
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), 35);
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), 7);
        QCOMPARE(labelAfterChoice, EraserStandards::Standard::gutmann().name);
        QVERIFY(pickerClosed);
        // Cancelled: nothing ran and the list is as it was.
        QVERIFY(!screen->isRunning());
        QCOMPARE(screen->valueArr().count(), 1);
        QVERIFY(QFile::exists(screen->valueArr().at(0).shownPath));

        // The next dialog opens on the stored standard.
        QString shown;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *d) {
            shown = d->levelLabel()->text();
            click(d->cancelButton());
        });
        click(screen->eraseButton());
        QCOMPARE(shown, EraserStandards::Standard::gutmann().name);
    }

    // Keys pressed while the standard list is open are the list's: they move
    // its highlight, choose or close it, and never reach 继续. Nothing is
    // erased, however the keys go.
    void standardListTakesTheKeys()
    {
        // The walk compares the standard's name after its key presses, so it has to start from a
        // known one and not from whatever is stored.
        EraserStandards::store(EraserStandards::StandardId::HmgIs5);
        const QString kept = file(QStringLiteral("kept"));
        QVERIFY(dropPaths(screen->startDropArea(), {kept}));
        QList<StandardListKeys::Step> steps;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *d) {
            steps = StandardListKeys::walk(d->standardControl(), d->levelLabel(), d->pickerOpener());
            // The keys may leave the confirmation open or closed. It is cancelled only if it is
            // still up, so that a wrong key path shows as a difference in the steps or as a
            // missing file, and not as a test stuck in an open dialog.
            if (PopupWindow::of(d) && PopupWindow::of(d)->isVisible())
                click(d->cancelButton());
        });
        click(screen->eraseButton());
        QCOMPARE(steps, StandardListKeys::expectedWalk());
        QVERIFY(!screen->isRunning());
        QVERIFY(QFile::exists(kept));
        QCOMPARE(screen->valueArr().count(), 1);
    }

    // The screen hands the dialog the storage warning of the selected entries;
    // a fake sysfs tree decides whether the disk under the test's home is flash.
    void confirmationShowsTheStorageWarning_data()
    {
        QTest::addColumn<QByteArray>("rotational");
        QTest::addColumn<bool>("warned");
        QTest::newRow("solid state") << QByteArray("0") << true;
        QTest::newRow("spinning") << QByteArray("1") << false;
    }
    // Runs the same drop and dialog twice, with only the disk's rotational value changed. A "0"
    // marks a disk without spinning parts and must bring the warning; a "1" must not.
    void confirmationShowsTheStorageWarning()
    {
        QFETCH(QByteArray, rotational);
        QFETCH(bool, warned);
        const QString path = file(QStringLiteral("warned"));
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Major number 0 belongs to file systems without a block device of their own, such as
        // tmpfs. There is then no disk entry that the fake tree could replace.
        if (major(st.st_dev) == 0)
            QSKIP("the test's home is on a volume without a block device");
        // Builds the small part of sysfs that leads from a device number to its disk. For a file
        // on device 8:1 the link dev/block/8:1 points to the fake disk, whose queue folder holds
        // the values to be read. The discard value is 0 in both rows, so it cannot account for a
        // difference between them.
        const QString root = dir->filePath(QStringLiteral("fakesys"));
        const QString disk = root + QStringLiteral("/devices/virtual/block/fakedisk");
        QVERIFY(QDir().mkpath(disk + QStringLiteral("/queue")) && QDir().mkpath(root + QStringLiteral("/dev/block")));
        QFile r(disk + QStringLiteral("/queue/rotational"));
        QVERIFY(r.open(QIODevice::WriteOnly) && r.write(rotational + '\n') > 0);
        r.close();
        QFile d(disk + QStringLiteral("/queue/discard_max_bytes"));
        QVERIFY(d.open(QIODevice::WriteOnly) && d.write("0\n") > 0);
        d.close();
        QVERIFY(
            QFile::link(disk, root + QStringLiteral("/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev))));
        platform::setSysfsRoot(root);
        // Copy-on-write comes from the real file system under the home folder, which the fake tree
        // does not change. The test steps aside there, as its rows are only about the kind of
        // disk.
        const platform::StorageCaveats c = platform::storageCaveats(path);
        if (c.copyOnWrite)
            QSKIP("the test's home is on a copy-on-write file system");

        QVERIFY(dropPaths(screen->startDropArea(), {path}));
        bool shown = false;
        QString text;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *dlg) {
            // isVisibleTo asks whether the label would show when the dialog does, so the answer
            // depends on the label having been hidden or not and not on the state of the windows
            // around it.
            shown = dlg->storageWarningLabel()->isVisibleTo(dlg);
            text = dlg->storageWarningLabel()->text();
            // Informing, not blocking.
            QVERIFY(dlg->continueButton()->isEnabled());
            click(dlg->cancelButton());
        });
        click(screen->eraseButton());
        QCOMPARE(shown, warned);
        QCOMPARE(text.contains(QStringLiteral("闪存")), warned);
    }

    // The question names what will go: the items, the folders with what
    // they hold, and the total, counted before the user answers.
    void confirmationSaysWhatWillBeDestroyed()
    {
        // The expected sentence follows from these sizes: the album counts as one item and one
        // folder, its two files lie on different levels, and 4000, 6000 and 500 bytes make 10,500,
        // shown as 10.50 KB.
        const QString a = file(QStringLiteral("album/one.jpg"), 4000);
        file(QStringLiteral("album/more/two.jpg"), 6000);
        const QString b = file(QStringLiteral("letter.txt"), 500);
        QVERIFY(dropPaths(screen->startDropArea(), {QFileInfo(a).absolutePath(), b}));
        QString said;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *dlg) {
            // The count is not there the moment the dialog opens. Waiting for the sentence that
            // begins this way lets the dialog finish counting before the text is taken and the
            // dialog is cancelled.
            QTRY_VERIFY(dlg->selectionLabel()->text().startsWith(QStringLiteral("将擦除")));
            said = dlg->selectionLabel()->text();
            click(dlg->cancelButton());
        });
        click(screen->eraseButton());
        QTRY_VERIFY(!said.isEmpty());
        QCOMPARE(said, QStringLiteral("将擦除 2 项（其中 1 个文件夹，内含 2 个文件），共 10.50 KB。"));
        QVERIFY(QFile::exists(a) && QFile::exists(b));
    }

    // The trash's older copies of what is erased are other files: the
    // confirmation lists them, ticked, and what the box says when the user
    // goes on is what happens to them.
    void confirmationListsTheTrashCopies_data()
    {
        QTest::addColumn<bool>("take");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }
    void confirmationListsTheTrashCopies()
    {
        QFETCH(bool, take);
        const QString photo = file(QStringLiteral("假期 [1].jpg"));
        // The home trash keeps the file itself under files and its origin under info, in a note
        // with the same name and the ending trashinfo. Both halves are needed for the copy to be
        // matched to the photo.
        const QString trash = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")));
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/info")));
        writeFile(trash + QStringLiteral("/files/假期 [1].jpg"), 20);
        QFile info(trash + QStringLiteral("/info/假期 [1].jpg.trashinfo"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write("[Trash Info]\nPath=" + traces::fileUri(QFile::encodeName(photo)).mid(7)
                   + "\nDeletionDate=2027-01-04T19:54:13\n");
        info.close();
        QVERIFY(dropPaths(screen->startDropArea(), {photo}));
        QString boxText, listText, listTip;
        bool ticked = false;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *dlg) {
            QTRY_VERIFY(dlg->trashBox()->isVisibleTo(dlg));
            boxText = dlg->trashBox()->text();
            listText = dlg->trashList()->text();
            listTip = dlg->trashList()->toolTip();
            ticked = dlg->trashBox()->isChecked();
            // Nothing hides behind the buttons when the dialog grows, and the
            // window grows with it: the buttons stay on screen.
            QVERIFY(dlg->trashList()->geometry().bottom() < dlg->continueButton()->y());
            // The button's position is translated into the coordinates of the outer window, as the
            // dialog sits inside it. The button has to lie fully within the window, not only
            // within the dialog.
            const QRect button(dlg->continueButton()->mapTo(dlg->window(), QPoint(0, 0)),
                               dlg->continueButton()->size());
            QVERIFY(dlg->window()->rect().contains(button));
            if (!take)
                click(dlg->trashBox());
            click(dlg->continueButton());
        });
        click(screen->eraseButton());
        // Both conditions are needed: before the run starts, isRunning is false as well. A report
        // with entries proves that a run has taken place and delivered its result.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isRunning() && !screen->lastReport().entries.isEmpty(), 60000);
        QCOMPARE(boxText, QStringLiteral("同时擦除废纸篓中的旧副本（1 个）"));
        // A long path is cut in the middle; the tooltip has it whole, with the trash it lies in.
        QVERIFY2(listText.contains(QStringLiteral("2027-01-04 19:54:13")), qPrintable(listText));
        QVERIFY2(listTip.contains(photo) && listTip.contains(trash), qPrintable(listTip));
        QVERIFY(ticked);
        // The report has to agree with the box: ticked means one copy erased and none left,
        // unticked means none erased and one left in place. value(0) gives an empty record if the
        // entry is missing, so the comparison fails instead of reading past the end.
        const traces::EntryTraces t = screen->lastReport().traces.value(0);
        QCOMPARE(t.trashCopies, take ? 1 : 0);
        QCOMPARE(t.trashLeft.size(), take ? 0 : 1);
        QCOMPARE(QFile::exists(trash + QStringLiteral("/files/假期 [1].jpg")), !take);
        QCOMPARE(screen->lastReport().entries.value(0).failStr, EraseTexts::erasedText());
        // The trash is not part of the temporary folder. Left standing, its copy would still be
        // found in the other row and in later tests that open the confirmation.
        QDir(trash).removeRecursively();
    }

    // The dialog names the standard the run will carry out, also when the
    // two stored keys disagree (an older level panel wrote the count alone).
    void confirmationShowsTheStoredStandard_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("shown");
        // With nothing stored, both numbers read 0 and the one-pass standard is the result. Where
        // count and tag disagree, the count wins: 1 pass under tag 7, which stands for 35 passes,
        // gives the one-pass standard. Tags 9 and -1 name no standard and lead to the same result.
        QTest::newRow("first run") << 0 << 0 << EraserStandards::Standard::hmgIs5().name;
        QTest::newRow("gutmann") << 35 << 7 << EraserStandards::Standard::gutmann().name;
        QTest::newRow("one pass under the 35-pass tag") << 1 << 7 << EraserStandards::Standard::hmgIs5().name;
        QTest::newRow("out of range") << 1 << 9 << EraserStandards::Standard::hmgIs5().name;
        QTest::newRow("negative") << 1 << -1 << EraserStandards::Standard::hmgIs5().name;
    }

    void confirmationShowsTheStoredStandard()
    {
        QFETCH(int, times);
        QFETCH(int, tag);
        QFETCH(QString, shown);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), times);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), tag);
        QCOMPARE(EraserStandards::stored().name, shown);
        // The dialog is only constructed and not shown: the label already carries the stored
        // standard at that point, so no run or window is needed.
        ConfirmEraseViewController dialog;
        QCOMPARE(dialog.levelLabel()->text(), shown);
    }

    // Escape closes the panel on top, Tab walks the list page's controls
    // and Space ticks the current row.
    void keyboard()
    {
        window->activateWindow();
        // Key presses and focus go to the active window, so the test cannot begin until the window
        // system has made this one active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("k1")), file(QStringLiteral("k2"))}));
        QTRY_VERIFY(onPage(screen->listPage()));

        // Two panels are opened, one over the other, so that each Escape can be seen to close one
        // of them: first the level panel, then the history under it. A third would find only the
        // list page.
        screen->historyButtonAction();
        QTRY_VERIFY(onPage(screen->historyContainer()));
        screen->setButtonAction();
        QTRY_VERIFY(onPage(screen->levelContainer()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!screen->levelContainer()->isVisible());
        QVERIFY(screen->historyContainer()->isVisible());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!screen->historyContainer()->isVisible());
        QVERIFY(onPage(screen->listPage())); // nothing more to close: the page stays

        // Twenty steps of Tab are meant to go round the page, and the widgets met on the way are
        // collected in a set. The test asks only that the four controls are reached, not in which
        // order.
        QSet<QWidget *> reached;
        screen->sortButton()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 20; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget *control : std::initializer_list<QWidget *>{screen->sortButton(), screen->selectAllButton(),
                                                                 screen->eraseButton(), screen->tableView()})
            QVERIFY2(reached.contains(control), control->metaObject()->className());

        screen->tableView()->setFocus(Qt::TabFocusReason);
        // Both entries start out selected, so Space on row 1 takes that one out and the count goes
        // from 2 to 1. Checking the entry itself shows that the current row was changed and not
        // the first.
        screen->tableView()->setCurrentIndex(screen->tableModel()->index(1, 0));
        QCOMPARE(screen->valueArr().selectedCount(), 2);
        QTest::keyClick(screen->tableView(), Qt::Key_Space);
        QCOMPARE(screen->valueArr().selectedCount(), 1);
        QVERIFY(!screen->valueArr().at(1).isSelect);
    }

    // A path gone since it was dragged is refused like a non-local one,
    // never listed as "0 byte".
    void droppedPathThatIsGoneIsRefused()
    {
        // filePath only composes a name; no file is made. Dropped alone it makes the whole drop
        // refused, dropped together with an existing file it is left out and the drop counts as
        // accepted.
        const QString gone = dir->filePath(QStringLiteral("gone.txt"));
        const QString here = file(QStringLiteral("here.txt"), 10);
        QVERIFY(!dropPaths(screen->startDropArea(), {gone}));
        QVERIFY(screen->valueArr().isEmpty());
        QVERIFY(dropPaths(screen->startDropArea(), {gone, here}));
        QCOMPARE(screen->valueArr().count(), 1);
        QCOMPARE(screen->valueArr().at(0).shownPath, here);
    }

    // Saving a pass count stores a standard that writes it: the tag follows
    // unless the stored standard already has that count.
    void levelPanelKeepsCountAndStandardTogether()
    {
        // Tag 4 and count 3 agree on a three-pass standard. From there the test saves 7, then 3
        // under another three-pass standard, then tries a count without a button, and last
        // cancels. The stored values left by one part are the starting point of the next.
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 4);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        screen->setButtonAction();
        QPointer<SetEraserLevelVC> panel = screen->levelPanel();
        QVERIFY(panel);
        QTRY_VERIFY(onPage(screen->levelContainer()));
        QVERIFY(panel->radioButton(QStringLiteral("3"))->isChecked());
        // Each count names the standard it stands for and what that writes.
        using EraserStandards::Standard;
        QCOMPARE(panel->standardLine(QStringLiteral("3"))->text(),
                 QStringLiteral("使用 %1：0x00、0xFF、随机").arg(Standard::dod522022M().name));
        QCOMPARE(panel->standardLine(QStringLiteral("1"))->text(),
                 QStringLiteral("使用 %1：0x00").arg(Standard::hmgIs5().name));
        QCOMPARE(panel->standardLine(QStringLiteral("35"))->text(),
                 QStringLiteral("使用 %1：4 次随机、27 种图案、4 次随机").arg(Standard::gutmann().name));
        // The window speaks Chinese on every button.
        QCOMPARE(panel->saveButton()->labelText(), QStringLiteral("保存"));
        QCOMPARE(panel->cancelButton()->labelText(), QStringLiteral("取消"));
        click(panel->radioButton(QStringLiteral("7")));
        QCOMPARE(panel->eraserLevel(), QStringLiteral("7"));
        QVERIFY(!panel->radioButton(QStringLiteral("3"))->isChecked());
        QVERIFY(panel->verifyBox()->isChecked());
        QCOMPARE(panel->verifyBox()->text(), QStringLiteral("擦除后校验"));
        click(panel->saveButton());
        // Saving 7 replaces both numbers, since the standard stored before writes three passes and
        // cannot keep its tag. Tag 6 is a seven-pass standard, so count and tag agree again.
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), 7);
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), 6);
        QCOMPARE(EraserStandards::stored().name, EraserStandards::Standard::dodEce().name);
        QCOMPARE(EraserStandards::stored().passCount(), 7);
        QTRY_VERIFY(!screen->levelContainer()->isVisible());
        // A closed panel is parked at x 730, to the right of the place where an open one rests at
        // 0.
        QCOMPARE(screen->levelContainer()->x(), 730);

        // A count the stored standard already writes keeps that standard,
        // and says so before it is saved.
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 5);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        screen->setButtonAction();
        QVERIFY(screen->levelPanel()->standardLine(QStringLiteral("3"))->text().contains(Standard::ar38019().name));
        QVERIFY(screen->levelPanel()->standardLine(QStringLiteral("1"))->text().contains(Standard::hmgIs5().name));
        click(screen->levelPanel()->radioButton(QStringLiteral("3")));
        // The verify choice is saved along with the count. It is switched off and on again in two
        // visits, so that both directions are seen to be stored and shown at the next opening.
        click(screen->levelPanel()->verifyBox());
        click(screen->levelPanel()->saveButton());
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), 5);
        QVERIFY(!EraserStandards::verifyAfterErase());
        screen->setButtonAction();
        QVERIFY(!screen->levelPanel()->verifyBox()->isChecked());
        click(screen->levelPanel()->verifyBox());
        click(screen->levelPanel()->saveButton());
        QVERIFY(EraserStandards::verifyAfterErase());
        QTRY_VERIFY(!screen->levelContainer()->isVisible());

        // A stored count without a button selects none, and is kept as it is.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 5);
        screen->setButtonAction();
        for (const char *id : {"1", "2", "3", "7", "35"})
            QVERIFY(!screen->levelPanel()->radioButton(QLatin1String(id))->isChecked());
        QCOMPARE(screen->levelPanel()->eraserLevel(), QStringLiteral("5"));
        screen->levelPanel()->cancelButtonAction();
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 7);

        // Cancel leaves the stored count alone.
        screen->setButtonAction();
        click(screen->levelPanel()->radioButton(QStringLiteral("35")));
        click(screen->levelPanel()->cancelButton());
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), 7);
    }

    // A file that reads back otherwise than the last pass wrote: the fail
    // page says 校验失败, the entry is 擦除失败 and the file is still there.
    void readBackMismatchShowsOnTheFailPage()
    {
        const QString f = file(QStringLiteral("mismatch.txt"), 5000);
        // Flips the lowest bit of the last byte in each block read back. The file on disk holds
        // what was written; only the comparison sees a difference. The test for an empty block
        // matters because n is unsigned, so n - 1 would wrap round to a huge index.
        erasure::setReadBackHook([](long long, unsigned char *data, std::size_t n) {
            if (n > 0)
                data[n - 1] ^= 0x01;
        });
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        // Removed as soon as the fail page is there, so that the read-back in later runs is
        // compared with the true bytes.
        erasure::setReadBackHook({});
        QVERIFY(screen->endNote()->isVisible());
        QVERIFY(screen->endNote()->text().startsWith(QStringLiteral("校验失败")));
        QVERIFY(QFile::exists(f));
        const auto runs = storedRuns();
        QVERIFY(!runs.isEmpty());
        // The run's time, read straight from the database, is the key under which the history
        // reader files the same run. Its last row is the entry that failed.
        const HistoryRun rows = DoDataBase::returnDoDataBase().readAll().runs.value(runs.last().first);
        QCOMPARE(rows.last().result, QStringLiteral("擦除失败"));
        screen->backToStartAction();
    }

    void oneFileRunSucceedsAndIsRecorded()
    {
        const QString f = file(QStringLiteral("secret.txt"), 10);
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        QCOMPARE(screen->historyImageName(), QStringLiteral("ic_history_none"));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        // The other end page may exist without being shown, or be visible while it is out of
        // place, so either one is enough to say that the run did not end there.
        QVERIFY(!screen->failPage()->isVisible() || screen->failPage()->x() != 0);
        QTRY_VERIFY(!screen->progressPage()->isVisible());
        QVERIFY(!QFile::exists(f));
        QCOMPARE(plain(screen->eraserRoundLabel()), QStringLiteral("第 1 项，共 1 项"));
        // The bar follows the bytes written: all of them, at the end.
        QCOMPARE(screen->progressBar()->value(), 1000);
        QCOMPARE(screen->eraserPathLabel()->text(), f);
        QCOMPARE(screen->eraserTypeLabel()->text(), EraserStandards::stored().name);
        QVERIFY(screen->usedTimeLabel()->text().startsWith(QStringLiteral("0:00:")));

        const auto runs = storedRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().second, QStringLiteral("WipeFile"));
        const HistoryRun rows = DoDataBase::returnDoDataBase().readAll().runs.value(runs.first().first);
        // One run of one file gives two rows: a title row that opens the run, then the file with
        // its standard and result.
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0).isTitle());
        QCOMPARE(rows.at(1), (HistoryRow{f, EraserStandards::Standard::hmgIs5().name, QStringLiteral("擦除成功")}));
        // A recorded run sets the marker, and the button's image follows it. Opening the history
        // further down takes the image back to the plain one.
        QCOMPARE(SettingsFile::value(QStringLiteral("WipeFileHistory")).toString(), QStringLiteral("1"));
        QCOMPARE(screen->historyImageName(), QStringLiteral("ic_history"));

        // "好" returns to an empty start page.
        screen->backToStartAction();
        QVERIFY(screen->valueArr().isEmpty());
        QTRY_VERIFY(!screen->successPage()->isVisible());
        QVERIFY(screen->startPage()->isVisible());

        // Opening the history clears the marker.
        screen->historyButtonAction();
        QCOMPARE(screen->historyImageName(), QStringLiteral("ic_history_none"));
        QTRY_VERIFY(onPage(screen->historyContainer()));
        QCOMPARE(screen->historyView()->historyAllArr().size(), 1);
        screen->historyView()->closeButtonAction();
        QTRY_VERIFY(!screen->historyContainer()->isVisible());
    }

    void unselectedEntriesStayOutOfTheRun()
    {
        const QString erased = file(QStringLiteral("go"));
        const QString kept = file(QStringLiteral("stay"));
        QVERIFY(dropPaths(screen->startDropArea(), {erased, kept}));
        screen->toggleSelect(1);
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        QVERIFY(QFile::exists(kept));
        // deleteErrorArr holds the entries that the run handled, erased ones included: after this
        // successful run it has one element. The entry left out is not in it, and its file is
        // untouched.
        QCOMPARE(screen->deleteErrorArr().size(), 1);
        QCOMPARE(screen->valueArr().count(), 1);
        screen->backToStartAction();
        QVERIFY(screen->valueArr().isEmpty());
    }

    // Folders count as items of their own: two folders and two times three files make the eight
    // that the round label has to name from its first text to its last.
    void twoFoldersOfThreeFilesMakeEightItems()
    {
        QStringList folders;
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
            for (int i = 0; i < 3; ++i)
                file(QStringLiteral("%1/f%2").arg(name).arg(i), 100);
            folders << dir->filePath(name);
        }
        QVERIFY(dropPaths(screen->startDropArea(), folders));
        QStringList counts;
        auto *watch = new QTimer(this);
        // Looks at the label each millisecond and notes a text only when it differs from the last
        // one. A text that came and went between two looks is missed, which does no harm, since
        // each text that was seen must name the same total.
        connect(watch, &QTimer::timeout, this, [&] {
            const QString t = screen->eraserRoundLabel()->text();
            if (!t.isEmpty() && (counts.isEmpty() || counts.last() != t))
                counts << t;
        });
        watch->start(1);
        // Every value the bar takes during the run, seen through its own
        // signal rather than sampled, so a busy machine cannot miss one.
        QList<int> bar{screen->progressBar()->value()};
        // Raised on the window's thread and read by the hook on the worker's, hence atomic; the
        // same goes for the two counters below.
        std::atomic<int> barMoves = 0;
        const QMetaObject::Connection barWatch = connect(screen->progressBar(), &QProgressBar::valueChanged, this,
                                                         [&](int v) { bar << v, ++barMoves; });
        // Progress reaches the screen as its newest value, so six small
        // files could all be done before the bar is drawn once. Each file
        // after the first waits (a while at most) until the bar has moved.
        std::atomic<int> writes = 0;
        std::atomic<int> movesBefore = 0; // the bar's moves when the last file's write began
        erasure::setBeforeWriteHook([&](const QByteArray &) {
            // The first write passes at once. A later one waits until the bar has moved beyond the
            // number noted at the write before: with 0 noted at file 1, file 2 waits for the first
            // move, notes 1, and file 3 waits for the second. The limit of two seconds keeps a bar
            // that does not move from stopping the run for good.
            if (writes++ > 0) {
                QDeadlineTimer deadline(2000);
                while (barMoves <= movesBefore && !deadline.hasExpired())
                    QThread::msleep(2);
            }
            movesBefore = int(barMoves);
        });
        // The hook refers to locals of this function, so it must be gone before they are, also
        // when a check returns early.
        const auto unhook = qScopeGuard([] { erasure::setBeforeWriteHook(nullptr); });
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        watch->stop();
        disconnect(barWatch);
        QVERIFY(!counts.isEmpty());
        for (const QString &c : counts)
            QVERIFY2(c.endsWith(QStringLiteral("，共 8 项")), qPrintable(c));
        // The bar starts empty and follows the bytes: it never falls, and
        // it passes through the files' shares on its way to the end rather
        // than leaping there from where it started.
        QCOMPARE(bar.first(), 0);
        QVERIFY2(std::is_sorted(bar.cbegin(), bar.cend()), qPrintable(QString::number(bar.size())));
        QCOMPARE(bar.last(), 1000);
        // At least one value strictly between the ends is needed. A bar that jumped from 0 to 1000
        // would pass the checks on order and on both ends.
        QVERIFY2(std::any_of(bar.cbegin(), bar.cend(), [](int v) { return v > 0 && v < 1000; }),
                 qPrintable(QString::number(bar.size())));
        QVERIFY(!QFile::exists(folders.at(0)) && !QFile::exists(folders.at(1)));
    }

    void navigationIsLockedDuringTheRun()
    {
        // Large enough that the run is still going when the lock is checked.
        const QString f = file(QStringLiteral("big.bin"), 64ll << 20);
        // Three passes over 64 MiB make 192 MiB to write, which gives the probe below time to look
        // while the run is on.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        QCOMPARE(navigationEnabled(), QStringList(6, QStringLiteral("on")));
        QStringList duringRun;
        bool switched = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Takes a single sample, and only when the run is on and the first entry is already
            // locked. A look in the short time between the start and the lock would report entries
            // that are still usable.
            if (!screen->isRunning() || !duringRun.isEmpty() || navigationEnabled().first() == QStringLiteral("on"))
                return;
            duringRun = navigationEnabled();
            // The click goes to another module's entry while the column is locked. The window must
            // stay on area 0; the states alone would not show that a click is really ignored.
            QTest::mouseClick(window->entries().at(3), Qt::LeftButton, {}, QPoint(40, 20));
            switched = window->indexSelectView() != 0;
        });
        probe.start(1);
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(!duringRun.isEmpty() || !screen->isRunning(), 60000);
        QCOMPARE(duringRun, QStringList(6, QStringLiteral("off")));
        QVERIFY(!switched);
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 120000);
        QCOMPARE(navigationEnabled(), QStringList(6, QStringLiteral("on")));
    }

    void cancelEndsOnTheFailurePage()
    {
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << file(QStringLiteral("c%1").arg(i), 4096);
        QVERIFY(dropPaths(screen->startDropArea(), files));
        // Cancel at the first moment the run is on. The worker waits before
        // the first write until "取消" has been pressed, so that a loaded
        // machine cannot finish four small files first: the first item may
        // still finish, nothing after it starts.
        std::atomic<bool> pressed = false;
        // Holds the worker before a write until the test has pressed cancel. The flag is atomic
        // because it is set on the window's thread. The limit of 30 seconds lets the run end, and
        // the test fail, if the button is never pressed.
        erasure::setBeforeWriteHook([&pressed](const QByteArray &) {
            QDeadlineTimer deadline(30000);
            while (!pressed && !deadline.hasExpired())
                QThread::msleep(2);
        });
        const auto unhook = qScopeGuard([] { erasure::setBeforeWriteHook(nullptr); });
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Three conditions make one press at the right moment: the run is on, the column is
            // locked and no cancel has been given. The flag is raised after the click, so the
            // worker goes on only when the cancel is already known.
            if (screen->isRunning() && window->entries().first()->isEnd() == false && !screen->isCancel()) {
                click(screen->cancelButton());
                pressed = true;
            }
        });
        probe.start(0);
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        probe.stop();
        QVERIFY(screen->isCancel());
        QVERIFY(screen->endNote()->isVisible());
        QCOMPARE(screen->endNote()->text(), QStringLiteral("用户取消了操作。"));
        // A cancel is the user's choice, not a failure: grey, "已取消".
        QCOMPARE(screen->failTitle()->text(), QStringLiteral("已取消"));
        QCOMPARE(screen->failIconName(), QStringLiteral("ic_cancel_big"));
        int left = 0;
        for (const FileObj &o : screen->deleteErrorArr()) {
            if (QFile::exists(o.shownPath)) {
                ++left;
                QCOMPARE(o.failStr, QStringLiteral("擦除失败"));
            }
        }
        // Of the four files only the first can have been erased before the cancel took effect, so
        // at least three remain. The list still has all four, the ones that were not begun
        // included.
        QVERIFY(left >= 3);
        QCOMPARE(screen->deleteErrorArr().size(), 4);
    }

    // While a run goes, the page says which pass is in hand and how much of
    // all the run writes and reads back is done, and the time left once it
    // can be told; in the last pass it says the file is being read back.
    void progressPageFollowsThePasses()
    {
        EraserStandards::store(EraserStandards::StandardId::Dod522022M); // three passes
        const QString f = file(QStringLiteral("passes.bin"), 2 << 20);
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        FileEraserViewController *s = screen;
        QStringList lines; // what the page said when each pass was on the device
        QStringList left;
        // The hook is called on the worker's thread, while labels may be read only on the
        // window's. The blocking call reads them there and holds the worker meanwhile, so each
        // line belongs to the pass that has just ended. Called from the window's own thread it
        // would wait for itself.
        erasure::setAfterPassHook([s, &lines, &left](int, int) {
            QMetaObject::invokeMethod(
                s,
                [s, &lines, &left] {
                    lines << s->progressLine()->text();
                    left << s->timeLeftLabel()->text();
                },
                Qt::BlockingQueuedConnection);
        });
        QStringList reading;
        erasure::setReadBackHook([s, &reading](long long, unsigned char *, std::size_t) {
            QThread::msleep(60); // past the engine's report interval, so the read-back is reported
            QMetaObject::invokeMethod(
                s, [s, &reading] { reading << s->progressLine()->text(); }, Qt::BlockingQueuedConnection);
        });
        // Both hooks hold references to the local lists, so they are taken off however the
        // function ends.
        const auto unhook = qScopeGuard([] {
            erasure::setAfterPassHook(nullptr);
            erasure::setReadBackHook(nullptr);
        });
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        QCOMPARE(lines.size(), 3);
        for (int pass = 1; pass <= 3; ++pass) {
            // The total covers all writing and the one read-back: 2,097,152 bytes, four times, are
            // 8,388,608, shown as 8.39 MB. It has to stay the same in each pass while the pass
            // number goes up.
            QVERIFY2(lines.at(pass - 1).startsWith(QStringLiteral("第 %1 次，共 3 次").arg(pass)),
                     qPrintable(lines.at(pass - 1)));
            // Three passes of 2 MiB and their read-back: 8 MiB in all.
            QVERIFY2(lines.at(pass - 1).contains(QStringLiteral("共 8.39 MB")), qPrintable(lines.at(pass - 1)));
        }
        // The last pass is read back as it is written, and the page says so.
        QVERIFY(!reading.isEmpty());
        QVERIFY2(reading.last().startsWith(QStringLiteral("第 3 次，共 3 次：读回校验")), qPrintable(reading.last()));
        // The time left is always said: estimating at first (the rule of
        // when it is told is in tst_runprogress).
        QCOMPARE(left.first(), QStringLiteral("正在估算…"));
        for (const QString &l : std::as_const(left))
            QVERIFY2(l == QStringLiteral("正在估算…") || l.startsWith(QStringLiteral("约"))
                         || l == QStringLiteral("不到 1 分钟"),
                     qPrintable(l));
    }

    // A cancel between two passes of a file leaves it partly overwritten:
    // the page names it as damaged, not as a file still in its place.
    void cancelBetweenPassesNamesTheDamagedFile()
    {
        EraserStandards::store(EraserStandards::StandardId::Dod522022M); // DoD 5220.22-M: three passes
        const QString f = file(QStringLiteral("half.bin"), 1 << 20);
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        FileEraserViewController *s = screen;
        // The cancel is pressed after pass 1 while the worker is held by the blocking call, so it
        // is known before the second pass could begin. The file is then sure to be overwritten
        // once and not removed.
        erasure::setAfterPassHook([s](int pass, int) {
            if (pass == 1)
                QMetaObject::invokeMethod(
                    s, [s] { click(s->cancelButton()); }, Qt::BlockingQueuedConnection);
        });
        const auto unhook = qScopeGuard([] { erasure::setAfterPassHook(nullptr); });
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        QVERIFY(screen->isCancel());
        QVERIFY2(screen->failDetail()->toolTip().contains(QStringLiteral("已被部分覆盖")),
                 qPrintable(screen->failDetail()->toolTip()));
        QVERIFY(screen->failDetail()->toolTip().contains(f));
        // It is there, and its first pass's zeros stand where its bytes were.
        QFile back(f);
        QVERIFY(back.open(QIODevice::ReadOnly));
        // The file was filled with the letter x, and this standard's first pass writes zeros.
        // Sixteen zero bytes at the start show that the pass really reached the file whose damage
        // the page reports.
        QCOMPARE(back.read(16), QByteArray(16, '\0'));
    }

    // "取消" says so at once and cannot be pressed twice; the main window's
    // question before quitting stops the run and hears when it is recorded.
    void stoppingTheRunForQuit()
    {
        // Large enough to be still in work when the stop comes. The small second file shows that
        // nothing after the current item is begun.
        const QString f = file(QStringLiteral("big.bin"), 128ll << 20);
        const QString later = file(QStringLiteral("later"), 10);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 5);
        QVERIFY(dropPaths(screen->startDropArea(), {f, later}));
        QVERIFY(!screen->hasRunningTask());
        confirmErase();
        // A path in the label means that the run has reached a file; the running flag alone could
        // be set before that.
        QTRY_VERIFY_WITH_TIMEOUT(screen->hasRunningTask() && !screen->eraserPathLabel()->text().isEmpty(), 60000);
        int stopped = 0;
        bool recordedWhenStopped = false;
        // The callback comes when the run has ended, not when the stop is asked for. It reads the
        // report at that moment, so the test can tell that the run was already recorded when the
        // caller was told to go on. The locals it writes to outlive it, as the test waits for the
        // count to become 1.
        screen->stopRunningTask([&] {
            ++stopped;
            recordedWhenStopped = screen->lastReport().recorded();
        });
        QVERIFY(screen->longRunNote()->isVisible());
        QCOMPARE(screen->longRunNote()->text(), QStringLiteral("用户取消了操作。"));
        QVERIFY(!screen->cancelButton()->buttonEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(stopped, 1, 60000);
        QVERIFY(recordedWhenStopped);
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        QCOMPARE(screen->endNote()->text(), QStringLiteral("用户取消了操作。"));
        QVERIFY(QFile::exists(later));
        QVERIFY(!screen->historyNote(false)->isVisible());
        // Nothing runs any more: the callback comes at once.
        screen->stopRunningTask([&] { ++stopped; });
        // The count is compared without waiting: with no run going, the callback has been called
        // before stopRunningTask returned. A caller can therefore use the same path whether or not
        // something is running.
        QCOMPARE(stopped, 2);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 7);
    }

    // A run that could not be recorded says so on its end page.
    void unrecordedRunIsSaidOnTheEndPage()
    {
        const QString f = file(QStringLiteral("f"), 10);
        // Without the database file the run has nowhere to be recorded. The erase itself must go
        // on regardless: the file is gone, the success page comes up with its note, and the
        // history button gets no marker for an entry that does not exist.
        QVERIFY(QFile::remove(TestSupport::resourcesDir() + QStringLiteral("/DataBase.db")));
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        QVERIFY(!QFile::exists(f));
        QVERIFY(screen->historyNote(true)->isVisible());
        QVERIFY(screen->historyNote(true)->text().startsWith(QStringLiteral("本次擦除未能记入擦除历史")));
        QCOMPARE(screen->historyImageName(), QStringLiteral("ic_history_none"));
    }

    // Quitting during a run asks first; "退出" cancels the run, and the
    // program goes on only once the run's end is in the history.
    void quitDuringARunAsksAndRecordsTheRun()
    {
        const QString big = file(QStringLiteral("quit-big.bin"), 64ll << 20);
        const QString next = file(QStringLiteral("quit-next.bin"), 4096);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        QVERIFY(dropPaths(screen->startDropArea(), {big, next}));
        confirmErase();
        // The first navigation entry being locked is the sign that the run is under way; only then
        // does the window have something to ask about.
        QTRY_VERIFY_WITH_TIMEOUT(!window->entries().first()->isEnd(), 60000);
        QVERIFY(window->hasRunningTask());

        bool quit = false;
        QString asked;
        // The answer is arranged first and the question asked second. Saying no must change
        // nothing: the callback is not called, the run goes on and is not marked as cancelled.
        answerQuestion(false, &asked);
        window->askToStopRunningTasks([&] { quit = true; });
        QCOMPARE(asked, QStringLiteral("擦除正在进行，现在退出会留下未擦除完的文件。"));
        QVERIFY(!quit);
        QVERIFY(screen->isRunning());
        QVERIFY(!screen->isCancel());

        answerQuestion(true, &asked);
        window->askToStopRunningTasks([&] { quit = true; });
        // The cancel takes effect at once, but the callback that lets the program quit comes
        // later, after the run has wound down. That is why the button and the note are checked
        // directly and quit is waited for.
        QVERIFY(screen->isCancel());
        QVERIFY(!screen->cancelButton()->buttonEnabled());
        QVERIFY(screen->longRunNote()->isVisible());
        QCOMPARE(screen->longRunNote()->text(), QStringLiteral("用户取消了操作。"));
        QTRY_VERIFY_WITH_TIMEOUT(quit, 120000);
        // The run has ended: its report is in, recorded, before the quit goes on.
        QVERIFY(screen->lastReport().recorded());
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 1);
        QStringList results;
        for (const HistoryRow &row : runs.first()) {
            // Only the second file has a certain outcome, since it had not begun. What became of
            // the large one depends on how far the run had come, so its row is not compared.
            if (row.item == next)
                results << row.result;
        }
        // Cancelled before it began: still there, and recorded as such.
        QVERIFY(QFile::exists(next));
        QCOMPARE(results, QStringList{QStringLiteral("擦除失败")});
    }

    void entryLeftOnDiskEndsOnTheFailurePage()
    {
        // A folder that is a mount point: its file is erased, but the folder
        // itself cannot be removed. No permission refusal and no cancel, yet
        // the chosen entry is still there afterwards.
        if (!TestSupport::isRoot())
            QSKIP("mounting the fixture needs root");
        const QString folder = dir->filePath(QStringLiteral("mounted"));
        QVERIFY(QDir().mkpath(folder));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder});
        if (!mount.waitForFinished(20000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP("this machine cannot mount a tmpfs for the fixture");
        // Unmounts at the end of the function, before cleanup deletes the temporary folder that
        // holds the mount point. The path is captured by value, so the guard does not depend on
        // the local.
        auto unmount = qScopeGuard([folder] { QProcess::execute(QStringLiteral("umount"), {folder}); });
        const QString inside = folder + QStringLiteral("/inside.txt");
        writeFile(inside, 500);

        QVERIFY(dropPaths(screen->startDropArea(), {folder}));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()) || onPage(screen->successPage()), 60000);
        // Both flags stay false, yet the fail page has to come up. The page must therefore be
        // chosen from what is still on disk and not from these two flags alone.
        QVERIFY(!screen->isFailedEraser());
        QVERIFY(!screen->isCancel());
        QVERIFY(!QFile::exists(inside));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(onPage(screen->failPage()));
        QVERIFY(!screen->endNote()->isVisible());
        // A failure is one: red, and says so.
        QCOMPARE(screen->failTitle()->text(), QStringLiteral("擦除未全部完成"));
        QCOMPARE(screen->failIconName(), QStringLiteral("ic_fail_big"));
        QCOMPARE(screen->deleteErrorArr().size(), 1);
        QCOMPARE(screen->deleteErrorArr().first().failStr, QStringLiteral("擦除失败"));
    }

    // Works in two halves, since root is not stopped by file permissions. As root it prepares a
    // locked file and starts this same program as nobody with just this test; the second process
    // finds the file through an environment variable and does the real checks.
    void permissionRefusalEndsOnTheFailurePage()
    {
        if (TestSupport::isRoot()) {
            // A file of root's in a folder of root's: nobody can neither write
            // nor unlock it.
            const QString locked = dir->filePath(QStringLiteral("locked"));
            QVERIFY(QDir().mkpath(locked));
            const QString f = locked + QStringLiteral("/root-owned.txt");
            writeFile(f, 100);
            QVERIFY(::chmod(QFile::encodeName(f).constData(), 0644) == 0);
            QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0755) == 0);
            // QTemporaryDir makes its folder accessible to the owner only. Others need to be able
            // to pass through it, or the child could not even reach the locked file.
            QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
            qputenv("DRAVONI_LOCKED_FILE", QFile::encodeName(f));
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QByteArray output;
            const int rc = TestSupport::runAsNobody(
                {QCoreApplication::applicationFilePath(), QStringLiteral("permissionRefusalEndsOnTheFailurePage")},
                &output);
            qunsetenv("DRAVONI_LOCKED_FILE");
            // The exit code alone is not enough: a skipped test also ends with 0. The output is
            // searched for a skip, so the root side passes only if the child has really run its
            // checks.
            QVERIFY2(rc == 0, output.constData());
            QVERIFY2(!output.contains("SKIP"), output.constData());
            QVERIFY(QFile::exists(f));
            return;
        }
        // The side without root rights begins here. When the test is started by an ordinary user
        // there is no prepared file, the variable is empty and the test is skipped.
        const QString f = QFile::decodeName(qgetenv("DRAVONI_LOCKED_FILE"));
        if (f.isEmpty())
            QSKIP("needs the locked file that the root side of this test prepares");
        QVERIFY(QFile::exists(f));
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        QVERIFY(screen->isFailedEraser());
        QVERIFY(!screen->endNote()->isVisible());
        QCOMPARE(screen->deleteErrorArr().size(), 1);
        QCOMPARE(screen->deleteErrorArr().first().failStr, QStringLiteral("擦除失败"));
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().last().result, QStringLiteral("擦除失败"));
    }

    // A dropped file that another hard link outside the choice reaches: the
    // confirmation counts none of its bytes and says its content stays; only
    // its name goes, and the fail page says where the content still is.
    void hardLinkedFileSaysWhereItsContentStays()
    {
        const QString chosen = file(QStringLiteral("linked.txt"), 3000);
        const QString other = dir->filePath(QStringLiteral("elsewhere/still here.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(other).path()));
        // Gives the same content a second name outside the choice. Both lie under one temporary
        // folder, because a hard link cannot cross file systems.
        QCOMPARE(::link(QFile::encodeName(chosen).constData(), QFile::encodeName(other).constData()), 0);
        QVERIFY(dropPaths(screen->startDropArea(), {chosen}));
        QString said;
        QString kept;
        bool keptShown = false;
        bool buttonsBelow = false;
        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *d) {
            QTRY_VERIFY(d->selectionLabel()->text().startsWith(QStringLiteral("将擦除")));
            QTRY_VERIFY(!d->keptContentLabel()->text().isEmpty());
            said = d->selectionLabel()->text();
            kept = d->keptContentLabel()->text();
            keptShown = d->keptContentLabel()->isVisible();
            // Under a window manager the dialog grows once the manager has
            // answered its resize: the note then fits with the buttons below,
            // and the dialog grew only by the note (no empty band under the
            // buttons, as when the window grew twice).
            buttonsBelow = QTest::qWaitFor(
                [d] {
                    // Measures the finished layout: the buttons must start below the note, the
                    // note must be as high as its text needs at this width, and a gap of 1 to 30
                    // pixels must remain under the buttons. The upper bound is what catches a
                    // dialog that has grown twice.
                    const QRect note = d->keptContentLabel()->geometry();
                    // A QRect's bottom is the last row inside it, hence the 1. In a dialog 300
                    // high with a button ending at row 280, the gap is 300 - 1 - 280 = 19 pixels.
                    const int under = d->height() - 1 - d->continueButton()->geometry().bottom();
                    return d->continueButton()->geometry().top() > note.bottom()
                           && note.height() >= d->keptContentLabel()->heightForWidth(note.width()) && under > 0
                           && under <= 30;
                },
                5000);
            click(d->continueButton());
        });
        click(screen->eraseButton());
        QTRY_VERIFY(!said.isEmpty());
        // The size is 0 because the 3000 bytes are not going to be overwritten. They appear in the
        // note instead, as 3.00 KB.
        QCOMPARE(said, QStringLiteral("将擦除 1 项，共 0 字节。"));
        QCOMPARE(kept, QStringLiteral("其中 1 个文件另有硬链接指向其内容（3.00 KB，不计在上面的大小中）："
                                      "只删除所选的名称，内容为其他名称保留，不会被覆盖。"));
        QVERIFY(keptShown);
        QVERIFY(buttonsBelow);
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        // The chosen name is gone although the run ends on the fail page: removing the name is all
        // that was possible, and the end note's tooltip names the other path through which the
        // content can still be reached.
        QVERIFY(!QFile::exists(chosen));
        QCOMPARE(QFileInfo(other).size(), qint64(3000));
        QVERIFY(screen->endNote()->isVisible());
        QVERIFY2(screen->endNote()->toolTip().contains(other), qPrintable(screen->endNote()->toolTip()));
        QVERIFY(!screen->eraseAnywayButton()->isVisible());
        screen->backToStartAction();
    }

    // Another user's file that a program of his holds open for writing: the
    // run leaves it unwritten and says why on the fail page; "仍然擦除" asks,
    // and only after the user's yes is it erased.
    void unconfirmedWriterIsAskedBeforeErasingAnyway()
    {
        // Split like permissionRefusalEndsOnTheFailurePage: root owns the file and the program
        // that holds it, and a child running as nobody does the erase. Here the modes are open,
        // 0777 for the folder and 0666 for the file, so that nobody could write and remove it and
        // only the open handle stands in the way.
        if (TestSupport::isRoot()) {
            const QString shared = dir->filePath(QStringLiteral("shared"));
            QVERIFY(QDir().mkpath(shared));
            QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
            QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
            const QString f = shared + QStringLiteral("/held.db");
            writeFile(f, 5000);
            QVERIFY(::chmod(QFile::encodeName(f).constData(), 0666) == 0);
            QProcess holder;
            // The shell opens the file for reading and writing on descriptor 3, reports that it is
            // ready and turns into sleep, which keeps the descriptor. The test waits for the word,
            // so the file is surely held before the child starts.
            holder.start(QStringLiteral("bash"),
                         {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\"; echo ready; exec sleep 120"),
                          QStringLiteral("holder"), f});
            QVERIFY(holder.waitForReadyRead(30000));
            auto stop = qScopeGuard([&holder] {
                holder.kill();
                holder.waitForFinished();
            });
            qputenv("DRAVONI_HELD_FILE", QFile::encodeName(f));
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QByteArray output;
            const int rc = TestSupport::runAsNobody({QCoreApplication::applicationFilePath(),
                                                     QStringLiteral("unconfirmedWriterIsAskedBeforeErasingAnyway")},
                                                    &output);
            qunsetenv("DRAVONI_HELD_FILE");
            QVERIFY2(rc == 0, output.constData());
            QVERIFY2(!output.contains("SKIP"), output.constData());
            // Here the file must be gone, as the child ends its test by agreeing to the erase. In
            // the permission test the same place asks for the opposite.
            QVERIFY(!QFile::exists(f));
            return;
        }
        const QString f = QFile::decodeName(qgetenv("DRAVONI_HELD_FILE"));
        if (f.isEmpty())
            QSKIP("needs the held file that the root side of this test prepares");
        // The whole content is kept for comparison. It is checked after the first run and again
        // after the refused question, to show that not a single byte was written before the user
        // agreed.
        const QByteArray before = TestSupport::readWholeFile(f);
        QVERIFY(!before.isEmpty());
        QVERIFY(dropPaths(screen->startDropArea(), {f}));
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        QVERIFY(screen->endNote()->isVisible());
        QVERIFY2(screen->endNote()->text().startsWith(QStringLiteral("无法确认没有其他程序正在写入")),
                 qPrintable(screen->endNote()->text()));
        QVERIFY(screen->eraseAnywayButton()->isVisible());
        QCOMPARE(TestSupport::readWholeFile(f), before);
        HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().last().result, QStringLiteral("擦除失败"));

        // Saying no leaves it as it is, and the page with its offer.
        QString asked;
        answerQuestion(false, &asked);
        click(screen->eraseAnywayButton());
        QCOMPARE(asked, QStringLiteral("仍要擦除这些文件吗？"));
        QVERIFY(onPage(screen->failPage()));
        QCOMPARE(TestSupport::readWholeFile(f), before);

        answerQuestion(true, &asked);
        // The second run works on the same file without a new drop. It is recorded as a run of its
        // own, so the history goes from one to two, and its result still counts one file whose
        // writers could not be confirmed.
        click(screen->eraseAnywayButton());
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 60000);
        QVERIFY(!QFile::exists(f));
        runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(screen->lastReport().results.size(), 1);
        QCOMPARE(screen->lastReport().results.first().writersUnconfirmed, qint64(1));
        screen->backToStartAction();
    }

    // With DRAVONI_SCREENSHOT_DIR set, every page of the module is saved as a
    // PNG there, the way a person meets it, for looking at.
    void screenshotsOfEveryPage()
    {
        const QString shots = QString::fromLocal8Bit(qgetenv("DRAVONI_SCREENSHOT_DIR"));
        if (shots.isEmpty())
            QSKIP("set DRAVONI_SCREENSHOT_DIR to save the module's pages");
        QDir().mkpath(shots);
        // Handles waiting events first, so that the picture shows the widget after its latest
        // changes. A picture that cannot be written fails the test.
        auto save = [&](QWidget *w, const QString &name) {
            QCoreApplication::processEvents();
            QVERIFY(w->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        save(window.get(), QStringLiteral("01-start"));
        QStringList paths;
        for (const QString &n : {QStringLiteral("报告.docx"), QStringLiteral("photo.jpg"), QStringLiteral("notes.txt")})
            paths << file(n, 123456);
        QDir().mkpath(dir->filePath(QStringLiteral("项目资料")));
        paths << dir->filePath(QStringLiteral("项目资料"));
        QVERIFY(dropPaths(screen->startDropArea(), paths));
        screen->toggleSelect(2);
        QTRY_VERIFY(onPage(screen->listPage()));
        save(window.get(), QStringLiteral("02-list"));
        click(screen->sortButton());
        QTest::qWait(20);
        save(screen->sortPopover(), QStringLiteral("03-sort-menu"));
        // Closes the menu at once instead of leaving it to its timer, so it is out of the way when
        // the confirmation opens.
        screen->sortPopover()->closeNow();

        whenDialogOpens<ConfirmEraseViewController>([&](ConfirmEraseViewController *d) {
            QTRY_VERIFY(d->selectionLabel()->text().startsWith(QStringLiteral("将擦除")));
            save(PopupWindow::of(d), QStringLiteral("04-confirm"));
            click(d->standardControl());
            QTest::qWait(20);
            save(d->pickerOpener().popover(), QStringLiteral("05-picker"));
            click(d->cancelButton());
        });
        click(screen->eraseButton());

        screen->setButtonAction();
        QTRY_VERIFY(onPage(screen->levelContainer()));
        save(window.get(), QStringLiteral("06-level-panel"));
        screen->closeSetEraserLevelView();
        QTRY_VERIFY(!screen->levelContainer()->isVisible());

        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        // A large file and three passes make the run last until the note about long runs appears,
        // which the picture of the progress page is meant to include.
        file(QStringLiteral("大文件.iso"), 96ll << 20);
        QVERIFY(dropPaths(screen->listDropArea(), {dir->filePath(QStringLiteral("大文件.iso"))}));
        bool progressSaved = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Saves once, when the page has arrived and its note is showing. If the run is over
            // before that, the picture is simply not made and the test goes on.
            if (!progressSaved && onPage(screen->progressPage()) && screen->longRunNote()->isVisible()) {
                progressSaved = true;
                save(window.get(), QStringLiteral("07-progress"));
            }
        });
        probe.start(5);
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()) || onPage(screen->failPage()), 120000);
        probe.stop();
        save(window.get(), onPage(screen->successPage()) ? QStringLiteral("08-success") : QStringLiteral("08-end"));
        screen->backToStartAction();

        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("c1")), file(QStringLiteral("c2"))}));
        QTimer cancelProbe;
        connect(&cancelProbe, &QTimer::timeout, this, [&] {
            if (screen->isRunning() && !window->entries().first()->isEnd() && !screen->isCancel())
                click(screen->cancelButton());
        });
        cancelProbe.start(0);
        confirmErase();
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->failPage()), 60000);
        cancelProbe.stop();
        save(window.get(), QStringLiteral("09-failure-cancelled"));
        screen->backToStartAction();

        QVERIFY(dropPaths(screen->startDropArea(), {file(QStringLiteral("h"))}));
        screen->historyButtonAction();
        QTRY_VERIFY(onPage(screen->historyContainer()));
        screen->historyView()->selectRow(0);
        save(window.get(), QStringLiteral("10-history"));
        QString asked;
        // Emptying the history asks for confirmation, so the yes is arranged before the button's
        // action is called.
        answerQuestion(true, &asked);
        screen->historyView()->emptyAllButtonAction();
        screen->historyButtonAction();
        QTRY_VERIFY(onPage(screen->historyContainer()));
        save(window.get(), QStringLiteral("11-history-empty"));

        auto *ntfs = new NTFSViewController;
        ntfs->show();
        save(ntfs, QStringLiteral("12-ntfs-notice"));
        delete ntfs;
        auto *exported = new ExportViewController(
            QStringLiteral("/home/user/Desktop/擦除历史(2026-12-20 10-00-00).html"));
        exported->show();
        save(exported, QStringLiteral("13-export-done"));
        delete exported;
        auto *about = new AboutViewController;
        about->show();
        save(about, QStringLiteral("14-about"));
        delete about;
        // One window is taken through its states in turn: checking, no network, no newer version
        // and a newer version. An empty optional stands for nothing new; a map with the version
        // and its numbered lines stands for an update.
        UpdateViewController update(false);
        update.show();
        save(&update, QStringLiteral("15-update-checking"));
        update.showNoNetwork();
        save(&update, QStringLiteral("16-update-no-network"));
        update.whatIsNewVersionDiff(std::nullopt);
        save(&update, QStringLiteral("17-update-none"));
        QVariantMap d{
            {QStringLiteral("VersionCheck"), 1000},
            {QStringLiteral("Version"), QStringLiteral("2.0")},
            {QStringLiteral("1"), QStringLiteral("擦除速度提高一倍")},
            {QStringLiteral("2"), QStringLiteral("支持更多的文件系统，包括 btrfs 和 xfs，并改进了对外置磁盘的识别")},
            {QStringLiteral("3"), QStringLiteral("修复了若干问题")}};
        update.whatIsNewVersionDiff(d);
        save(&update, QStringLiteral("18-update-available"));
    }

    void elapsedTimeText_data()
    {
        // One tick is one second. 3600 + 600 + 9 gives 1:10:09: minutes and seconds are padded to
        // two digits and the hours are not, so 36,000 ticks become 10:00:00 with the hours simply
        // growing wider.
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("text");
        QTest::newRow("first tick") << 1 << "0:00:01";
        QTest::newRow("ten seconds") << 10 << "0:00:10";
        QTest::newRow("a minute and five") << 65 << "0:01:05";
        QTest::newRow("over an hour") << 3600 + 600 + 9 << "1:10:09";
        QTest::newRow("many hours") << 36000 << "10:00:00";
    }

    void elapsedTimeText()
    {
        QFETCH(int, ticks);
        QFETCH(QString, text);
        QCOMPARE(ElapsedText::of(ticks), text);
    }
};

// Makes the program's main function for this class. As the class with its Q_OBJECT macro is
// defined in a source file and not in a header, the generated meta-object code has to be included
// after it.
DRAVONI_TEST_MAIN(TestFileEraser, QApplication)
#include "tst_fileeraser.moc"
