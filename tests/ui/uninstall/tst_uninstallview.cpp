/*
 * Drives the uninstaller screen end to end on real files: a small set of desktop entries, programs
 * and settings is written to a temporary folder, scanned, ticked, confirmed and removed, and both
 * the widgets and the disk are then checked. The fixture builds the files and the screen before
 * each test and drops them after it, so tests share no state. Scanning, size measuring and removal
 * finish later than the call that starts them, so the helpers wait on the screen's state before a
 * test reads the result. The usual order is scanned(), confirmationFor(), then runToEnd(); a row
 * number or a dialog is good only for the state it was taken from.
 */
#include "DialogHelpers.h"
#include "TestSupport.h"

#include "core/uninstall/UninstallTexts.h"
#include "ui/main/MainWindowController.h"
#include "ui/main/NavigationEntryView.h"
#include "ui/uninstall/MakeSureUninstallViewController.h"
#include "ui/uninstall/UninstallProgressViewController.h"
#include "ui/uninstall/UninstallSearchField.h"
#include "ui/uninstall/UninstallTableModel.h"
#include "ui/uninstall/UninstallViewController.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

// Creates the parent folders first, since opening a file for writing does not create them. The
// result of mkpath is not looked at: if the folder is missing, the open fails and false comes
// back. An existing file is replaced, and a short write counts as failure.
bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

using DialogHelpers::click;

// Gives the row in the list as it is now, after tab, search and sort, so the number must be looked
// up again once one of these changes. The match is exact and on the displayed name, which for
// Jishi is its Chinese one.
int rowOf(const UninstallViewController &screen, const QString &name)
{
    const QList<AMAppItem> &shown = screen.shownItems();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].name == name)
            return i;
    // Reached when the name is filtered out or gone; -1 is not a row to click.
    return -1;
}

// Keeps the order of the items, so comparing the result with a list checks the sorting as well as
// the contents.
QStringList names(const QList<AMAppItem> &items)
{
    QStringList out;
    for (const AMAppItem &i : items)
        out << i.name;
    return out;
}

} // namespace

// The uninstaller's screen over a home of its own: five applications the
// user installed by hand (one with a Chinese name, one with related files in
// the XDG folders), a shell extension and a file-manager script. Nothing of
// the machine's own folders is read or removed.
class TestUninstallView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Declared after home, so it is destroyed before it even without cleanup(): the view goes
    // while its folder still exists.
    std::unique_ptr<UninstallViewController> screen;

    // Valid between init() and cleanup(); outside them home is null.
    QString h() const { return home->path(); }

    // The id names the folder, the program and the desktop file, while name is what the entry
    // displays. Whatever is in extra is appended as further lines of the entry, so each of them
    // must end in a newline. A failed QVERIFY returns from this helper alone: the test is marked
    // failed, but the caller goes on.
    void app(const QString &id, const QByteArray &name, const QByteArray &extra = {})
    {
        // Each program in a folder of its own name: the application owns it.
        const QByteArray program = h().toUtf8() + "/" + id.toUtf8() + "/" + id.toUtf8();
        // 10 bytes of script head and 2000 of filler make 2010, which gives the size test a lower
        // bound of 2000 to check against.
        QVERIFY(write(QString::fromUtf8(program), "#!/bin/sh\n" + QByteArray(2000, '#')));
        // QFile creates files without the execute bit, so it is set here to make the script a
        // program that can be run.
        QVERIFY(QFile::setPermissions(QString::fromUtf8(program), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                      | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(write(h() + QStringLiteral("/.local/share/applications/") + id + QStringLiteral(".desktop"),
                      "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program + "\n" + extra));
    }

    // Goes through screen, so it cannot be used once servesItsEntryInTheMainWindow() has released
    // it.
    UninstallTableModel *model() const { return screen->tableModel(); }

    // The names in row order, the same order rowOf() counts in.
    QStringList shownNames() const { return names(screen->shownItems()); }

    void scanned()
    {
        // init() shows the widget but starts no scan; this call does, as the main window does when
        // the module is chosen. Without the wait the lists could still be empty or half filled.
        screen->moduleShown();
        QTRY_VERIFY(!screen->isScan());
    }

    // Ticks the named rows, then "卸载", and waits for the confirmation.
    MakeSureUninstallViewController *confirmationFor(const QStringList &rows)
    {
        // A click toggles, so the named rows must be unticked beforehand, and they must be in the
        // list as currently filtered. The row is looked up anew for each name. The order of the
        // names matters: it becomes the order of the groups in the confirmation.
        for (const QString &name : rows)
            screen->clickButtonAction(rowOf(*screen, name));
        // The wait is qWaitFor and not QTRY_VERIFY because that macro returns without a value,
        // which a function with a result cannot do. On a timeout the pointer is returned as it
        // stands, possibly null, so callers check it.
        click(screen->uninstallButton());
        (void)QTest::qWaitFor(
            [&] { return screen->makeSureUninstallVC() && screen->makeSureUninstallVC()->isVisible(); });
        return screen->makeSureUninstallVC();
    }

    // Returns when the end page is up, at which point the summary text and the files on disk can
    // be checked. It does not press the closing button, so the list behind still shows the state
    // from before.
    void runToEnd(MakeSureUninstallViewController *dialog)
    {
        click(dialog->deleteButton());
        // The null check comes first because the progress view need not exist yet right after the
        // click.
        QTRY_VERIFY(screen->progressVC() && screen->progressVC()->isShowingEnd());
    }

    // Two entries of one program: the confirmation says it stays.
    void twoEntriesOfOneProgram()
    {
        // Not a slot, so Qt Test does not run it as a test; screenshots() calls it before its
        // scan. The path is kept as encoded bytes because it goes into the Exec lines below.
        const QByteArray duo = QFile::encodeName(h() + QStringLiteral("/apps/duo/duo"));
        QVERIFY(write(QString::fromLocal8Bit(duo), "#!/bin/sh\n"));
        QVERIFY(
            QFile::setPermissions(QString::fromLocal8Bit(duo), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(write(h() + QStringLiteral("/.local/share/applications/duo.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Duo\nExec=" + duo + "\n"));
        // The same program as the first entry, differing in the name and in an argument: removing
        // Duo alone leaves this entry still pointing at the file.
        QVERIFY(write(h() + QStringLiteral("/.local/share/applications/duo-safe.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Duo Safe\nExec=" + duo + " --safe\n"));
        QVERIFY(write(h() + QStringLiteral("/.config/duo/settings.ini"), QByteArray(900, 'd')));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and cleanup() after it, so a test may delete or
    // replace files without disturbing the next.
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        app(QStringLiteral("notes"), "Notes", "Icon=accessories-text-editor\n");
        // The localized name is the one the tests expect to see, so searches and comparisons use
        // 记事本 and not Jishi. It also sorts after the Latin names, which the order tests rely on.
        app(QStringLiteral("jishi"), "Jishi", "Name[zh_CN]=记事本\n");
        app(QStringLiteral("atlas"), "Atlas");
        app(QStringLiteral("beacon"), "Beacon");
        app(QStringLiteral("comet"), "Comet");
        // Notes is the one application here with settings and cache, 500 and 700 bytes. Both
        // folders bear its id, which is how they are tied to it.
        QVERIFY(write(h() + QStringLiteral("/.config/notes/settings.ini"), QByteArray(500, 's')));
        QVERIFY(write(h() + QStringLiteral("/.cache/notes/thumbs.db"), QByteArray(700, 'c')));
        // The widgets tab is expected to show the name from this metadata, Big Clock, and not the
        // folder's name.
        QVERIFY(write(h() + QStringLiteral("/.local/share/gnome-shell/extensions/clock@example.org/metadata.json"),
                      R"({"uuid": "clock@example.org", "name": "Big Clock", "version": 3})"));
        // A script has no metadata, so its file name, space included, is the name expected in the
        // third tab.
        QVERIFY(write(h() + QStringLiteral("/.local/share/nautilus/scripts/Open Here"), "#!/bin/sh\n"));

        UninstallWorkflow::Dependencies deps;
        // The profile is rooted in the temporary home, and the files above are already in place. A
        // test that needs more files must write them before it calls scanned().
        deps.profile = platform::linuxUninstallProfile(h(), {}, {});
        // Leaves the removal with no helper program to call, so it works with the rights of the
        // user running the tests.
        deps.removal.privilegedHelper.clear();
        screen = std::make_unique<UninstallViewController>(deps);
        // Shown for real, since several tests depend on focus, visibility and mouse positions.
        screen->show();
    }

    void cleanup()
    {
        // The view goes first, because deleting the QTemporaryDir deletes the folder it works on.
        // After the main window test screen is already null and the reset does nothing.
        screen.reset();
        home.reset();
    }

    // One scan serves the three tabs: the later clicks change the tab and compare at once, with no
    // further scan or wait.
    void firstScanFillsEveryTab()
    {
        QVERIFY(!screen->uninstallButton()->buttonEnabled());
        scanned();
        QCOMPARE(screen->allItems(AppKind::Applications).size(), 5);
        QVERIFY(shownNames().contains(QStringLiteral("记事本")));
        // The leading spaces are part of the header text. The number is that of the applications,
        // five from init(); the extension and the script are not counted here.
        QCOMPARE(model()->headerData(UninstallTableModel::AppName, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("   应用程序（共 5 个程序）"));
        QVERIFY(screen->refreshButton()->buttonEnabled());

        click(screen->tabButton(1));
        QCOMPARE(screen->currentKind(), AppKind::Widgets);
        QCOMPARE(shownNames(), QStringList{QStringLiteral("Big Clock")});
        // Outside the applications tab the header uses a different noun and counts that tab's
        // items, here the one extension.
        QCOMPARE(model()->headerData(UninstallTableModel::AppName, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("   项（共 1 项）"));
        QVERIFY(screen->tabButton(1)->isChecked());
        QVERIFY(!screen->tabButton(0)->isChecked());
        QCOMPARE(screen->tabButton(1)->imageName(), QStringLiteral("tab_wid_sel"));

        click(screen->tabButton(2));
        QCOMPARE(shownNames(), QStringList{QStringLiteral("Open Here")});
        click(screen->tabButton(0));
        QCOMPARE(screen->shownItems().size(), 5);
    }

    // Sizes are not part of the scan result: they are measured later, when the cell of a row is
    // asked for.
    void sizesAreMeasuredForDrawnRows()
    {
        scanned();
        const int row = rowOf(*screen, QStringLiteral("Atlas"));
        // The returned text is of no interest; asking for it is what drawing the row would do, and
        // it requests the measuring.
        model()->data(model()->index(row, UninstallTableModel::Size), Qt::DisplayRole);
        // The row number stays good during the wait because the list is sorted by name, so an
        // arriving size moves nothing.
        QTRY_VERIFY(screen->shownItems().at(row).sizeBytes.has_value());
        // The program and its entry.
        QVERIFY(*screen->shownItems().at(row).sizeBytes >= 2000);
        QCOMPARE(model()->data(model()->index(row, UninstallTableModel::Size), Qt::DisplayRole).toString(),
                 screen->shownItems().at(row).sizeText());
    }

    // Covers typed and set text, the filter's effect on the count in the header, and the icon and
    // clear button, which trade places with the focus.
    void searchIgnoresCaseAndClearRestores()
    {
        scanned();
        UninstallSearchField *field = screen->searchField();
        // The field may hold the focus from the start, so it is moved away first to give the
        // unfocused look a defined beginning.
        screen->tableView()->setFocus();
        QTRY_VERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(field->searchIcon()->isVisibleTo(screen.get()));
        QVERIFY(!field->clearButton()->isVisibleTo(screen.get()));
        field->lineEdit()->setFocus();
        QTRY_VERIFY(field->clearButton()->isVisibleTo(screen.get()));
        QVERIFY(!field->searchIcon()->isVisibleTo(screen.get()));

        // Upper case typed against the mixed case of Notes; no other name has these letters in a
        // row.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("NOT"));
        QCOMPARE(shownNames(), QStringList{QStringLiteral("Notes")});
        QCOMPARE(model()->headerData(UninstallTableModel::AppName, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("   应用程序（共 1 个程序）"));
        field->lineEdit()->setText(QStringLiteral("记事"));
        QCOMPARE(shownNames(), QStringList{QStringLiteral("记事本")});

        // One click has four effects, checked below: the text is emptied, the five rows return,
        // the field loses the focus and the search icon comes back.
        click(field->clearButton());
        QCOMPARE(field->text(), QString());
        QCOMPARE(screen->shownItems().size(), 5);
        QVERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(field->searchIcon()->isVisibleTo(screen.get()));
    }

    void tickingCountsAndSelectAll()
    {
        scanned();
        // The label's text carries markup for the bold number, so the plain wording and the number
        // are compared through properties.
        QCOMPARE(screen->countLabel()->property("plainCount").toString(), QStringLiteral("共 5 个程序"));
        // Rows 0 and 2 give 2 of 5. Row 1 between them stays unticked and serves for comparing the
        // tick images.
        screen->clickButtonAction(0);
        screen->clickButtonAction(2);
        QVERIFY(screen->uninstallButton()->buttonEnabled());
        QCOMPARE(screen->countLabel()->property("plainCount").toString(), QStringLiteral("已选择：2/5 个程序"));
        QCOMPARE(screen->countLabel()->property("boldNumber").toString(), QStringLiteral("2"));
        QVERIFY(screen->countLabel()->text().contains(QStringLiteral("font-weight:bold; font-size:14px")));
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("全选"));
        // The tick box shows the tick.
        const QIcon yes =
            model()->data(model()->index(0, UninstallTableModel::CheckBox), Qt::DecorationRole).value<QIcon>();
        const QIcon no =
            model()->data(model()->index(1, UninstallTableModel::CheckBox), Qt::DecorationRole).value<QIcon>();
        // Compared as rendered pixels, because QIcon has no comparison of its own.
        QVERIFY(yes.pixmap(16).toImage() != no.pixmap(16).toImage());

        // Space ticks the current row too.
        screen->tableView()->setFocus();
        // The key acts on the current row of the focused table, so both are set first. Row 4
        // brings the count from 2 to 3, and the second press back to 2.
        screen->tableView()->setCurrentIndex(model()->index(4, UninstallTableModel::AppName));
        QTest::keyClick(screen->tableView(), Qt::Key_Space);
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 3);
        QTest::keyClick(screen->tableView(), Qt::Key_Space);
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 2);

        // A second click unticks.
        screen->clickButtonAction(2);
        // Row 0 is the one left, so ticking rows 1 to 4 completes the five. The button must notice
        // this from single ticks, without having been pressed itself.
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 1);
        for (int row : {1, 2, 3, 4})
            screen->clickButtonAction(row);
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("取消全选"));
        // With everything ticked the button clears, and with nothing ticked it ticks all five: 5,
        // 0, then 5.
        click(screen->selectAllButton());
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 0);
        QCOMPARE(screen->countLabel()->property("plainCount").toString(), QStringLiteral("共 5 个程序"));
        QVERIFY(!screen->uninstallButton()->buttonEnabled());
        click(screen->selectAllButton());
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 5);

        // Select all takes exactly the shown items; each tab keeps its own ticks.
        click(screen->selectAllButton());
        // The ticks were cleared just before, so what is ticked after the next click comes from
        // the filtered list alone.
        screen->searchField()->lineEdit()->setText(QStringLiteral("a"));
        click(screen->selectAllButton());
        QCOMPARE(names(screen->tickedItems(AppKind::Applications)), shownNames());
        click(screen->tabButton(1));
        QCOMPARE(screen->tickedItems(AppKind::Widgets).size(), 0);
        QCOMPARE(screen->selectAllButton()->labelText(), QStringLiteral("全选"));
    }

    // The rows are in the order the sort control says from the start, and
    // keep it through a search and a new choice; the files come in another.
    void listKeepsTheSortControlsOrder()
    {
        scanned();
        QCOMPARE(screen->sortButton()->labelText(), QStringLiteral("名称、升序"));
        // The Chinese name comes last in ascending order; a change of the collation would show up
        // here first.
        const QStringList ascending = {"Atlas", "Beacon", "Comet", "Notes", "记事本"};
        QCOMPARE(shownNames(), ascending);
        // The first argument picks the key: 0 is the name and 1 the size, as the button's label
        // shows in headerAndMenuSorts().
        screen->selectSortbyType(0, FileEraserSortVC::kDescending);
        screen->searchField()->lineEdit()->setText(QStringLiteral("o"));
        // Atlas and 记事本 have no "o" and drop out; the other three stay in descending order.
        QCOMPARE(shownNames(), QStringList({"Notes", "Comet", "Beacon"}));
        screen->searchField()->clear();
        QStringList descending = ascending;
        // Reversing gives the exact descending order because the five names differ, so there are
        // no ties to settle.
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(shownNames(), descending);
    }

    void headerAndMenuSorts()
    {
        scanned();
        // The list already starts ascending by name, so the first click on that column turns it to
        // descending and the second turns it back.
        screen->headerClicked(UninstallTableModel::AppName);
        // Kept to show further down that the menu's descending choice gives the same rows as the
        // header click.
        QStringList expected = shownNames();
        QCOMPARE(screen->tableView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(shownNames().first(), QStringLiteral("记事本"));
        screen->headerClicked(UninstallTableModel::AppName);
        QCOMPARE(shownNames().first(), QStringLiteral("Atlas"));
        QCOMPARE(screen->tableView()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        screen->selectSortbyType(0, FileEraserSortVC::kDescending);
        QCOMPARE(shownNames(), expected);
        QCOMPARE(screen->sortButton()->labelText(), QStringLiteral("名称、降序"));
        click(screen->sortButton());
        QTRY_VERIFY(screen->sortPopover() && screen->sortPopover()->isVisible());
        screen->selectSortbyType(1, FileEraserSortVC::kAscending);
        QCOMPARE(screen->sortButton()->labelText(), QStringLiteral("大小、升序"));
        // The popover may be hidden or already deleted once a choice is made; either counts as
        // closed.
        QTRY_VERIFY(!screen->sortPopover() || !screen->sortPopover()->isVisible());
    }

    void confirmationTickStates()
    {
        scanned();
        // The size the list shows for Notes: its entry, program, settings
        // and cache, what the confirmation ticks at first.
        const int row = rowOf(*screen, QStringLiteral("Notes"));
        // The size must have been measured before it can be compared, so it is requested and
        // awaited before the confirmation opens.
        model()->data(model()->index(row, UninstallTableModel::Size), Qt::DisplayRole);
        QTRY_VERIFY(screen->shownItems().at(row).sizeBytes.has_value());
        const quint64 listed = *screen->shownItems().at(row).sizeBytes;
        MakeSureUninstallViewController *dialog = confirmationFor({QStringLiteral("Notes"), QStringLiteral("Atlas")});
        QVERIFY(dialog);
        QCOMPARE(dialog->groups().size(), 2);
        // Notes: its entry, its program, its settings and its cache.
        const QList<AMAppItem> notes = dialog->groups().first();
        // Notes heads the groups although Atlas stands above it in the list: the groups follow the
        // order of ticking. Within a group the application's own entry comes first.
        QCOMPARE(notes.first().name, QStringLiteral("Notes"));
        QVERIFY(notes.size() >= 3);
        QVERIFY(dialog->groupRow(0)->isExpanded());
        QVERIFY(!dialog->groupRow(1)->isExpanded());
        QSet<QByteArray> paths;
        quint64 ticked = 0, all = 0;
        // Adds up the sizes twice, once for what starts ticked and once for everything. The set of
        // paths catches a file listed twice, which would be counted twice in both sums. An
        // unmeasured size counts as 0.
        for (const AMAppItem &e : notes) {
            paths.insert(e.path);
            ticked += e.startsTicked() ? e.sizeBytes.value_or(0) : 0;
            all += e.sizeBytes.value_or(0);
        }
        QCOMPARE(paths.size(), notes.size());
        // One size: the group says what is ticked, which is what the list
        // said; the unticked folder is not in it.
        QVERIFY(ticked < all);
        // The argument is a group's index; -1, used for the total label below, sums over the
        // groups.
        QCOMPARE(dialog->tickedBytes(0), ticked);
        QCOMPARE(ticked, listed);
        // Formats through the item's own sizeText(), so the expected text is rounded and given its
        // unit exactly as the dialog's is.
        const auto text = [](quint64 bytes) {
            AMAppItem s;
            s.sizeBytes = bytes;
            return s.sizeText();
        };
        QCOMPARE(dialog->groupRow(0)->text(MakeSureUninstallViewController::Size), text(ticked));
        QVERIFY2(dialog->totalLabel()->text().contains(text(dialog->tickedBytes(-1))),
                 qPrintable(dialog->totalLabel()->text()));
        // The program's folder may hold more: offered unticked.
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::Some);
        // With one argument the whole group is toggled: a partly ticked group becomes fully
        // ticked, and a fully ticked one is cleared. Here it goes from Some to All.
        dialog->selectRemoveLanguage(0);
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::All);
        QCOMPARE(dialog->groupRow(0)->text(MakeSureUninstallViewController::Size), text(all));

        // With a second argument one element is toggled. Element 1 was ticked, so the group drops
        // from All back to Some.
        dialog->selectRemoveLanguage(0, 1);
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::Some);
        QVERIFY(!dialog->isTicked(0, 1));
        // A group's box with some ticked ticks the rest.
        dialog->selectRemoveLanguage(0);
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::All);
        dialog->selectRemoveLanguage(0);
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::None);
        // Group 0 is empty now, but Atlas still has ticked files, which is enough to keep the
        // button enabled. It goes grey further down, once both groups are empty.
        QVERIFY(dialog->deleteButton()->buttonEnabled());
        // Atlas too starts with its program's folder unticked.
        QCOMPARE(dialog->groupState(1), MakeSureUninstallViewController::TickState::Some);
        dialog->selectRemoveLanguage(1);
        QCOMPARE(dialog->groupState(1), MakeSureUninstallViewController::TickState::All);
        dialog->selectRemoveLanguage(1);
        QCOMPARE(dialog->groupState(1), MakeSureUninstallViewController::TickState::None);
        QVERIFY(!dialog->deleteButton()->buttonEnabled());
        // The three boxes are three different images.
        dialog->selectRemoveLanguage(0, 0);
        const auto box = [&](int g) {
            return dialog->groupRow(g)->icon(MakeSureUninstallViewController::CheckBox).pixmap(16).toImage();
        };
        // Group 0 has just its first element ticked and group 1 nothing. The images are taken now
        // because the next call turns group 1 from None to All for the third picture.
        const QImage some = box(0);
        const QImage none = box(1);
        dialog->selectRemoveLanguage(1);
        QVERIFY(some != none);
        QVERIFY(box(1) != none && box(1) != some);

        // A double click opens and closes a group.
        dialog->openOrClose(1);
        QVERIFY(dialog->groupRow(1)->isExpanded());
        dialog->openOrClose(1);
        QVERIFY(!dialog->groupRow(1)->isExpanded());

        // Cancelling must change nothing: the list still has five applications and the settings
        // are still on disk.
        click(dialog->cancelButton());
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(screen->allItems(AppKind::Applications).size(), 5);
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/.config/notes/settings.ini")));
    }

    // Every file that goes is listed with what it is; a folder that only
    // begins like the application's name is listed unticked as 可能相关 and
    // stays when the ticked ones go.
    void looseMatchesStartUntickedAndStay()
    {
        // Written before the scan, so the folder is there when related files are looked for. Its
        // name begins with "notes" but is not equal to it, which makes it a loose match.
        QVERIFY(write(h() + QStringLiteral("/.config/notes-sync/token"), "another program's"));
        scanned();
        MakeSureUninstallViewController *dialog = confirmationFor({QStringLiteral("Notes")});
        QVERIFY(dialog);
        const QList<AMAppItem> notes = dialog->groups().first();
        QTreeWidgetItem *group = dialog->groupRow(0);
        // The tree's children and the group's elements share one index, which the loop below uses
        // for both.
        QCOMPARE(group->childCount(), int(notes.size()));
        QStringList kinds;
        int loose = -1;
        for (int e = 0; e < notes.size(); ++e) {
            // Builds "kind path" with the temporary home cut off, the 1 being for the slash after
            // it, so the expected strings hold for whatever folder name was drawn.
            kinds << group->child(e)->text(MakeSureUninstallViewController::Kind) + QLatin1Char(' ')
                         + group->child(e)->text(MakeSureUninstallViewController::Name).mid(h().size() + 1);
            // Two elements are loose, notes-sync and the program's own folder; the last one found
            // is kept, and its tooltip stands for both.
            if (notes[e].isLoose())
                loose = e;
            QCOMPARE(dialog->isTicked(0, e), !notes[e].isLoose());
        }
        // The application and its program first; the folders as the file system lists them.
        QCOMPARE(kinds.mid(0, 2),
                 QStringList({"应用程序 .local/share/applications/notes.desktop", "程序文件 notes/notes"}));
        // The order of the first two is checked before this, as sorting loses it. The rest come in
        // the file system's order, so they can be compared only once sorted.
        kinds.sort();
        QCOMPARE(kinds, QStringList({"关联文件 .cache/notes", "关联文件 .config/notes", "可能相关 .config/notes-sync",
                                     "可能相关 notes", "应用程序 .local/share/applications/notes.desktop",
                                     "程序文件 notes/notes"}));
        QVERIFY(
            group->child(loose)->toolTip(MakeSureUninstallViewController::Kind).contains(QStringLiteral("默认不删除")));
        QCOMPARE(dialog->groupState(0), MakeSureUninstallViewController::TickState::Some);
        runToEnd(dialog);
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/.config/notes")));
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/notes/notes")));
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/.config/notes-sync/token")));
        // The program file was ticked and is gone, but the folder around it was a loose match left
        // unticked, so it stays even when emptied.
        QVERIFY(QFileInfo(h() + QStringLiteral("/notes")).isDir());
    }

    void uninstallRemovesOnlyTheTickedFiles()
    {
        scanned();
        // Leaves a filter standing during the whole run, to check at the end that closing the
        // result clears it. Notes and Comet both contain the letter, so their rows can still be
        // found.
        screen->searchField()->lineEdit()->setText(QStringLiteral("e"));
        MakeSureUninstallViewController *dialog = confirmationFor({QStringLiteral("Notes"), QStringLiteral("Comet")});
        QVERIFY(dialog);
        // Keep the cache of Notes. Both of its terms find it ("notes" is the
        // program's name and the entry's id), yet it has one row, one tick.
        const QList<AMAppItem> notes = dialog->groups().first();
        // Counts the rows for the cache folder while unticking it. With two rows the second would
        // still be ticked and the cache would go after all.
        int records = 0;
        for (int e = 0; e < notes.size(); ++e) {
            if (notes[e].path.endsWith("/.cache/notes")) {
                dialog->selectRemoveLanguage(0, e);
                ++records;
            }
        }
        QCOMPARE(records, 1);
        // Taken after the cache was unticked and before the run, so it is the exact number of
        // elements the removal is given.
        const int elements = dialog->tickedElements().size();

        QList<int> percents;
        // The signal is expected once per element, so the number of percentages equals the number
        // of ticked elements and the last one is 100. The connection must be made before the run
        // starts.
        connect(screen->workflow(), &UninstallWorkflow::removalProgress, this,
                [&](const RemovalProgress &p, const ItemRemoval &) { percents << p.percent; });
        runToEnd(dialog);
        QCOMPARE(percents.size(), elements);
        QCOMPARE(percents.last(), 100);
        UninstallProgressViewController *progress = screen->progressVC();
        QCOMPARE(progress->progressBar()->value(), 100.0);
        // The cache the user kept, and the program folders offered
        // unticked: the result says so and never claims all files went.
        const QString message = progress->messageLabel()->text();
        // The three kept items are the cache of Notes and the two program folders, of Notes and of
        // Comet, which start unticked.
        QVERIFY2(message.startsWith(QStringLiteral("Dravoni 已成功删除所选应用程序，保留了 3 项未勾选的文件。释放 "))
                     && !message.contains(QStringLiteral("所有关联文件")),
                 qPrintable(message));
        // The list that names failures also names what was kept by choice, so it is visible even
        // though nothing failed.
        const QString kept = progress->failureList()->toPlainText();
        QVERIFY2(kept.contains(QStringLiteral("已保留（未勾选）：") + h() + QStringLiteral("/.cache/notes")),
                 qPrintable(kept));
        QVERIFY(progress->failureList()->isVisibleTo(progress));

        // Each kind is looked at on disk: ticked files of both applications are gone, the unticked
        // cache is there, and Atlas, which was not chosen, is untouched.
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/.local/share/applications/notes.desktop")));
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/.config/notes")));
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/comet/comet")));
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/.cache/notes/thumbs.db")));
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/atlas/atlas")));

        // "好": the whole list of the tab without what is gone, and no
        // search text left standing over it.
        click(progress->okButton());
        QTRY_VERIFY(!screen->progressVC() || !screen->progressVC()->isVisible());
        QCOMPARE(screen->searchField()->text(), QString());
        // Five less the two removed. The old filter would have left just Beacon, so this number
        // also proves that it is gone.
        QCOMPARE(shownNames().size(), 3);
        QVERIFY(!shownNames().contains(QStringLiteral("Notes")));
        QVERIFY(!shownNames().contains(QStringLiteral("Comet")));
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 0);
        QVERIFY(!screen->uninstallButton()->buttonEnabled());
    }

    void whatIsNotGoneStaysListedAndTicked()
    {
        scanned();
        MakeSureUninstallViewController *dialog = confirmationFor({QStringLiteral("Beacon"), QStringLiteral("Atlas")});
        QVERIFY(dialog);
        // Another file takes the name of Beacon's entry after the user saw it:
        // it is not the one the user chose, and stays.
        const QString entry = h() + QStringLiteral("/.local/share/applications/beacon.desktop");
        // (Written beside it and renamed over it, so it cannot reuse the inode.)
        const auto replace = [](const QString &path, const QByteArray &content) {
            return write(path + QStringLiteral(".new"), content)
                   && ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                               QFile::encodeName(path).constData())
                          == 0;
        };
        // Done while the confirmation is open, so what was recorded for the entry no longer fits
        // the file under that name. The path still exists; telling the two apart takes more than
        // the path.
        QVERIFY(replace(entry, "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n"));
        // The program is replaced as well, so neither of Beacon's two main files is still the one
        // that was confirmed.
        QVERIFY(replace(h() + QStringLiteral("/beacon/beacon"), "someone else's"));
        runToEnd(dialog);
        UninstallProgressViewController *progress = screen->progressVC();
        QVERIFY(!progress->messageLabel()->text().startsWith(QStringLiteral("Dravoni已成功")));
        QVERIFY(progress->messageLabel()->text().contains(QStringLiteral("未能删除")));
        QVERIFY(progress->failureList()->isVisibleTo(progress));
        QVERIFY(progress->failureList()->toPlainText().contains(QStringLiteral("beacon.desktop")));
        // The expected wording comes from the same function the application uses, so a change of
        // the text needs no change here.
        QVERIFY(progress->failureList()->toPlainText().contains(UninstallTexts::outcomeText(RemovalOutcome::Replaced)));
        QCOMPARE(QFile(entry).exists(), true);

        // Escape closes the end view like "好".
        QTest::keyClick(PopupWindow::of(progress), Qt::Key_Escape);
        // Atlas went and leaves the list. Beacon keeps its row and its tick, so the user can try
        // again without searching for it.
        QTRY_VERIFY(!shownNames().contains(QStringLiteral("Atlas")));
        QVERIFY(shownNames().contains(QStringLiteral("Beacon")));
        QCOMPARE(names(screen->tickedItems(AppKind::Applications)), QStringList{QStringLiteral("Beacon")});
    }

    void trashIconUninstallsOneItemAlone()
    {
        scanned();
        // Ticked beforehand to show that the trash icon of another row neither takes it along nor
        // clears its tick.
        screen->clickButtonAction(rowOf(*screen, QStringLiteral("Atlas")));
        const int row = rowOf(*screen, QStringLiteral("Comet"));
        // visualRect() is in the viewport's coordinates, so the click below goes to the viewport
        // and not to the table, whose header would shift it.
        const QRect cell = screen->tableView()->visualRect(model()->index(row, UninstallTableModel::Uninstall));
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(screen->isUninstallOne());
        QTRY_VERIFY(screen->makeSureUninstallVC() && screen->makeSureUninstallVC()->isVisible());
        QCOMPARE(screen->makeSureUninstallVC()->groups().size(), 1);
        QCOMPARE(screen->makeSureUninstallVC()->groups().first().first().name, QStringLiteral("Comet"));
        runToEnd(screen->makeSureUninstallVC());
        click(screen->progressVC()->okButton());
        QTRY_VERIFY(!shownNames().contains(QStringLiteral("Comet")));
        // The removal of Comet leaves the earlier choice as it was, and the files of Atlas stay on
        // disk.
        QCOMPARE(names(screen->tickedItems(AppKind::Applications)), QStringList{QStringLiteral("Atlas")});
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/atlas/atlas")));
    }

    void refreshShowsWhatIsThere()
    {
        scanned();
        // Row 0 is Atlas in the starting order. Its entry is then deleted behind the screen's
        // back, so the refresh must drop both the row and the tick.
        screen->clickButtonAction(0);
        QVERIFY(QFile::remove(h() + QStringLiteral("/.local/share/applications/atlas.desktop")));
        click(screen->refreshButton());
        QTRY_VERIFY(!screen->isBusy());
        // Five less Atlas. Its program is still on disk: without a desktop entry it is no longer
        // listed as an application.
        QTRY_COMPARE(screen->shownItems().size(), 4);
        QVERIFY(!shownNames().contains(QStringLiteral("Atlas")));
        QCOMPARE(screen->tickedItems(AppKind::Applications).size(), 0);
    }

    // In the main window the module is one entry; choosing it the first time
    // starts the first scan, and leaving it keeps its state.
    void servesItsEntryInTheMainWindow()
    {
        MainWindowController window(nullptr, MainWindowController::Modules::FileEraserOnly);
        // The fixture gives the view up, so cleanup() will not delete it. From here on the helpers
        // that go through screen cannot be used, and the test works with own.
        UninstallViewController *own = screen.release();
        window.registerModule(own);
        window.show();
        QCOMPARE(window.entries().last()->title(), QStringLiteral("软件卸载"));
        // Registering the module and showing the window must not scan; the list fills after the
        // click on the entry.
        QVERIFY(own->allItems(AppKind::Applications).isEmpty());
        QTest::mouseClick(window.entries().last(), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(own->isVisible());
        QTRY_COMPARE(own->allItems(AppKind::Applications).size(), 5);
        QTRY_VERIFY(!own->isScan());
        // The tick is the state to be kept: the module is left for the first entry and opened
        // again, and a fresh scan or a reset would show as a count other than 1.
        own->clickButtonAction(0);
        QTest::mouseClick(window.entries().first(), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(!own->isVisible());
        QTest::mouseClick(window.entries().last(), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(own->isVisible());
        QCOMPARE(own->tickedItems(AppKind::Applications).size(), 1);
        QVERIFY(!own->hasRunningTask());
    }

    // With DRAVONI_SCREENSHOT_DIR set, the screen and its windows are saved
    // as PNGs there, for looking at.
    void screenshots()
    {
        const QString shots = QString::fromLocal8Bit(qgetenv("DRAVONI_SCREENSHOT_DIR"));
        // Nothing is compared in this function, so without a target folder it is skipped rather
        // than passed.
        if (shots.isEmpty())
            QSKIP("set DRAVONI_SCREENSHOT_DIR to save the screen");
        QDir().mkpath(shots);
        // The short wait lets pending layout and painting finish before the grab. A failed QVERIFY
        // leaves the lambda alone, so the remaining pictures are still taken.
        auto save = [&](QWidget *w, const QString &name) {
            QTest::qWait(50);
            QVERIFY(w->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        QVERIFY(write(h() + QStringLiteral("/.config/notes-sync/token"), "another program's"));
        // Both additions have to be on disk before the scan. They bring the list to seven
        // applications, in the order Atlas, Beacon, Comet, Duo, Duo Safe, Notes, 记事本.
        twoEntriesOfOneProgram();
        scanned();
        for (int r = 0; r < screen->shownItems().size(); ++r)
            model()->data(model()->index(r, UninstallTableModel::Size), Qt::DisplayRole);
        // Gives the sizes just requested time to arrive, so that the picture shows them. Nothing
        // depends on it but the look.
        QTest::qWait(200);
        save(screen.get(), QStringLiteral("01-list"));
        screen->clickButtonAction(0);
        screen->clickButtonAction(2);
        screen->tableView()->selectRow(1);
        save(screen.get(), QStringLiteral("02-ticked"));
        screen->searchField()->lineEdit()->setFocus();
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("o"));
        save(screen.get(), QStringLiteral("03-search"));
        screen->searchField()->clear();
        click(screen->sortButton());
        QTRY_VERIFY(screen->sortPopover() && screen->sortPopover()->isVisible());
        // The menu goes once the pointer leaves it: grabbed at once.
        QVERIFY(screen->sortPopover()->grab().save(shots + QStringLiteral("/04-sort-menu.png")));
        // The popover may have closed by itself after the grab. If not, it is closed now so that
        // it does not cover the next picture.
        if (screen->sortPopover())
            screen->sortPopover()->closeNow();
        click(screen->tabButton(1));
        save(screen.get(), QStringLiteral("05-widgets"));
        click(screen->tabButton(0));
        // Rows 0 and 2 are still ticked from above, so these clicks untick them. What remains for
        // the uninstall is Notes and Duo, ticked in that order.
        screen->clickButtonAction(0);
        screen->clickButtonAction(2);
        screen->clickButtonAction(rowOf(*screen, QStringLiteral("Notes")));
        screen->clickButtonAction(rowOf(*screen, QStringLiteral("Duo")));
        save(screen.get(), QStringLiteral("05b-ticked-for-uninstall"));
        click(screen->uninstallButton());
        QTRY_VERIFY(screen->makeSureUninstallVC() && screen->makeSureUninstallVC()->isVisible());
        MakeSureUninstallViewController *dialog = screen->makeSureUninstallVC();
        save(PopupWindow::of(dialog), QStringLiteral("06-confirm"));
        // The first group starts open, so this closes it; the next line opens Duo's group, whose
        // files are the subject of the picture.
        dialog->openOrClose(0);
        dialog->openOrClose(1);
        dialog->selectRemoveLanguage(1, 1);
        save(PopupWindow::of(dialog), QStringLiteral("06b-confirm-duo"));
        click(dialog->deleteButton());
        QTRY_VERIFY(screen->progressVC());
        {
            // The run here is over before a grab: the running view on its own.
            UninstallProgressViewController running;
            // 1 of 3 gives the 33 percent, with a path as the current element.
            running.changeProgressValue(RemovalProgress{1, 3, 33, h() + QStringLiteral("/.config/notes")});
            PopupWindow window(&running);
            window.show();
            save(&window, QStringLiteral("07-progress"));
            // The view lives on the stack and is destroyed after the window. Without being
            // detached it could be deleted as the window's child and then a second time at the end
            // of the block.
            running.setParent(nullptr);
        }
        QTRY_VERIFY(screen->progressVC()->isShowingEnd());
        save(PopupWindow::of(screen->progressVC()), QStringLiteral("08-end"));
        // A summary made by hand, so that the failure page can be pictured without a file that
        // truly cannot be deleted. showEnd() is called a second time on the same view and replaces
        // the real result.
        RemovalSummary failed;
        ItemRemoval r;
        r.item.path = QFile::encodeName(h() + QStringLiteral("/.local/share/applications/beacon.desktop"));
        r.outcome = RemovalOutcome::PermissionDenied;
        failed.items << r;
        screen->progressVC()->showEnd(failed);
        save(PopupWindow::of(screen->progressVC()), QStringLiteral("09-end-failed"));
        click(screen->progressVC()->okButton());
    }
};

// The generated moc code is included after the class because a class with Q_OBJECT defined in a
// .cpp file has no header for it to be built from.
DRAVONI_TEST_MAIN(TestUninstallView, QApplication)
#include "tst_uninstallview.moc"
