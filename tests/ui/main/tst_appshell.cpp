/*
 * Tests the application shell from outside and from inside. The outside tests start a private copy
 * of the program as separate processes and follow them through the single-instance socket, their
 * exit state and the settings they write. The inside tests use this process's own MyNSApplication
 * and AppDelegate: key presses go to small recording widgets, and defaults, menu and main window
 * are read back. User defaults, the settings file and the socket name outlive a single test, so
 * each test clears or writes what it relies on. The test that quits the event loop has to stay
 * last.
 */
#include "TestSupport.h"

#include "FakeModules.h"
#include "app/AppDelegate.h"
#include "app/InstanceGuard.h"
#include "app/MyNSApplication.h"
#include "core/erasure/EraserStandards.h"
#include "core/settings/Plist.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "ui/main/MainWindowController.h"
#include "ui/widgets/Colors.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A widget that answers the editing actions itself and records which ones
// reached it, and which key presses got through to it unhandled.
class Responder : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Both lists keep the order of arrival, so a test can compare the whole sequence at once.
    QStringList performed;
    QStringList typed;

public Q_SLOTS:
    // As slots, these methods are known to the meta-object by signatures such as "cut()", the same
    // form that MyNSApplication::editingAction returns.
    void cut() { performed << QStringLiteral("cut"); }
    void copy() { performed << QStringLiteral("copy"); }
    void paste() { performed << QStringLiteral("paste"); }
    void undo() { performed << QStringLiteral("undo"); }
    void redo() { performed << QStringLiteral("redo"); }
    void selectAll() { performed << QStringLiteral("selectAll"); }

protected:
    // The event stays accepted, so a key that arrives here does not travel on to the parent.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!e->text().isEmpty()) // not the modifier keys themselves
            typed << e->text();
    }
};

// Takes keys but has no editing actions: the chain goes on to its parent.
class PlainChild : public QWidget
{
public:
    using QWidget::QWidget;
    QStringList typed;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!e->text().isEmpty())
            typed << e->text();
        // Key events start out accepted; ignoring this one lets Qt offer it to the parent widget
        // after it has been recorded.
        e->ignore();
    }
};

using WipeScreen = FakeWipeScreen;

// Replaces a single link in the settings file at path. The dictionary is read and written back
// whole, so all its other entries survive.
void setIniUrl(const QString &path, const QString &url)
{
    std::optional<QVariantMap> d = Plist::readDictionary(path);
    QVERIFY(d.has_value());
    QVariantMap links = d->value(QStringLiteral("Link")).toMap();
    links.insert(QStringLiteral("IniURL"), url); // keeps every start off the internet
    d->insert(QStringLiteral("Link"), links);
    QVERIFY(Plist::writeDictionary(path, *d));
}

// QFile::copy refuses to overwrite, so an older target is removed first. The source path is
// printed if the copy fails.
void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    QVERIFY2(QFile::copy(from, to), qPrintable(from));
}
} // namespace

// Shows window and gives w the keyboard focus, as a person clicking into it would.
static bool showFocused(QWidget &window, QWidget *w)
{
    // A plain QWidget starts with no focus policy; this one accepts focus by click and by Tab.
    w->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() reports a widget only in the active window, so activation has to
    // be waited for before the focus is set and checked.
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    w->setFocus();
    return QTest::qWaitFor([w] { return QApplication::focusWidget() == w; });
}

// Qt Test runs the private slots in the order they are declared, which is what keeps
// launchReopenAndQuit at the end.
class TestAppShell : public QObject
{
    Q_OBJECT

    // The program finds its resources beside its bin folder: give this copy
    // its own, so the build tree's settings file stays untouched.
    static QString installCopy()
    {
        const QString root = TestSupport::homeDir() + QStringLiteral("/install");
        QDir().mkpath(root + QStringLiteral("/bin"));
        QDir().mkpath(root + QStringLiteral("/resources"));
        const QString program = root + QStringLiteral("/bin/dravoni");
        // The program file doubles as the mark that the copy is complete. The first call builds
        // the folder and later calls just return the path, so what one test's program writes to
        // the settings there is still present in the next.
        if (!QFile::exists(program)) {
            copyFile(TestSupport::binary(QStringLiteral("dravoni")), program);
            // Adds the owner's execute right to whatever rights the copied file already has, so
            // QProcess can start it.
            QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
            const QString settings = root + QStringLiteral("/resources/DravoniBase.plist");
            copyFile(TestSupport::cleanResource(QStringLiteral("DravoniBase.plist")), settings);
            QFile::copy(TestSupport::cleanResource(QStringLiteral("DataBase.db")),
                        root + QStringLiteral("/resources/DataBase.db"));
            // The started program reads this copy of the settings, so the address is emptied here
            // as well as in initTestCase, which covers the file this process uses.
            setIniUrl(settings, QString());
        }
        return program;
    }

    // The name is a full path, which is why the tests can look for it, remove it and bind to it as
    // a file.
    static QString socketPath() { return InstanceGuard::serverName(); }

private Q_SLOTS:
    void initTestCase() { setIniUrl(SettingsFile::path(), QString()); }

    // The first process must keep running while the second, finding it there, ends by itself with
    // exit code 0.
    void secondStartExitsAtOnce()
    {
        const QString program = installCopy();
        QVERIFY(QFile::exists(program));
        const QString settings = QFileInfo(program).absolutePath() + QStringLiteral("/../resources/DravoniBase.plist");
        // The temporary object writes the cleared state out when it is destroyed at the end of
        // this statement, before the program starts. The values checked further down must
        // therefore come from the program.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain()).clear();
        const QString socket = socketPath();
        // With the old file gone, the file showing up again means that the first process has set
        // up its socket.
        QFile::remove(socket);

        QProcess first;
        // Passes the program's output through to the test's own, where it helps to explain a
        // failed start.
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(program, {});
        // Leaves 10 s for the exit; a second instance that stayed open would fail here.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The first one answered and is still there.
        QTest::qWait(300);
        // The pause before this gives a process that quits or crashes on the request time to do
        // so.
        QCOMPARE(first.state(), QProcess::Running);

        // Values of a first start: the defaults were empty, so the program has filled in 1 for
        // EraserTimes and 0 for its tag.
        QSettings defaults(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain());
        QCOMPARE(defaults.value(QStringLiteral("AppleLanguages")).toStringList(), QStringList{"zh-Hans"});
        QCOMPARE(defaults.value(QStringLiteral("EraserTimes")).toInt(), 1);
        QCOMPARE(defaults.value(QStringLiteral("EraserTimesTag")).toInt(), 0);
        // The font names go to the settings file beside the copied program, not to the user
        // defaults.
        const std::optional<QVariantMap> written = Plist::readDictionary(settings);
        QVERIFY(written.has_value());
        QCOMPARE(written->value(QStringLiteral("FontRegular")).toString(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(written->value(QStringLiteral("FontLight")).toString(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(written->value(QStringLiteral("FontBold")).toString(), QStringLiteral("Noto Sans CJK SC"));

        // Ends the process before its QProcess object goes out of scope, since that destructor
        // would kill a program still running.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void socketLeftByACrashIsTakenOver()
    {
        const QString program = installCopy();
        const QString socket = socketPath();
        QFile::remove(socket);
        // A socket file that nobody listens on, as a killed instance leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Zero-filled, so the path copied in below is followed by a terminating zero.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket);
        // Strictly smaller, to leave room for that zero.
        QVERIFY(size_t(path.size()) < sizeof(addr.sun_path));
        memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Binding creates the socket file. There is no listen(), so a connection to it is refused,
        // just as after a crash.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ::close(fd);
        // Closing the descriptor does not remove the file. Since it exists before the program
        // starts, its presence cannot show that the program is ready; the test asks for an answer
        // instead.
        QVERIFY(QFile::exists(socket));

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // It takes the name over and answers later starts.
        QTRY_VERIFY_WITH_TIMEOUT(InstanceGuard::askRunningInstanceToComeForward(), 20000);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void applicationObjectCarriesTheStyle()
    {
        // Tooltips come after 0.3 s, in the dark theme.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 300);
        QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::window());
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), Theme::accent());
    }

    // Each row gives modifiers, a key and the expected slot signature; an empty signature means
    // that the combination is no editing action.
    void editingAction_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("ctrl x") << ctrl << int(Qt::Key_X) << "cut()";
        QTest::newRow("ctrl c") << ctrl << int(Qt::Key_C) << "copy()";
        QTest::newRow("ctrl v") << ctrl << int(Qt::Key_V) << "paste()";
        QTest::newRow("ctrl z") << ctrl << int(Qt::Key_Z) << "undo()";
        QTest::newRow("ctrl a") << ctrl << int(Qt::Key_A) << "selectAll()";
        QTest::newRow("ctrl shift z") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z) << "redo()";
        // The keypad flag makes no difference to the match.
        QTest::newRow("ctrl keypad a") << int(Qt::ControlModifier | Qt::KeypadModifier) << int(Qt::Key_A)
                                       << "selectAll()";
        QTest::newRow("shift z types") << int(Qt::ShiftModifier) << int(Qt::Key_Z) << "";
        QTest::newRow("plain a types") << 0 << int(Qt::Key_A) << "";
        // Shift is accepted together with Z, where it turns undo into redo, but it does not go
        // with A.
        QTest::newRow("ctrl shift a") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_A) << "";
        QTest::newRow("ctrl alt c") << int(Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_C) << "";
        QTest::newRow("ctrl b") << ctrl << int(Qt::Key_B) << "";
    }

    void editingAction()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, action);
        // The function returns null for a combination it does not handle. That becomes an empty
        // string here, so it can be compared with the table.
        const char *got = MyNSApplication::editingAction(Qt::KeyboardModifiers(modifiers), key);
        QCOMPARE(QString::fromLatin1(got ? got : ""), action);
    }

    void shortcutsReachTheFocusedWidget()
    {
        QWidget window;
        auto *r = new Responder(&window);
        // The shortcut search begins at the focused widget, so the test cannot go on without real
        // focus.
        QVERIFY(showFocused(window, r));
        QTest::keyClick(r, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(r, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(r, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Shift without Ctrl is ordinary typing and must not be taken for redo.
        QTest::keyClick(r, 'Z', Qt::ShiftModifier);
        QCOMPARE(r->performed, (QStringList{"selectAll", "copy", "redo"}));
        // Only the plain Shift+Z arrived as typing.
        QCOMPARE(r->typed, QStringList{"Z"});
    }

    void shortcutsGoUpTheChain()
    {
        QWidget window;
        auto *parent = new Responder(&window);
        auto *child = new PlainChild(parent);
        QVERIFY(showFocused(window, child));
        // The child has no paste slot, so the search moves up to its parent, which has one.
        QTest::keyClick(child, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(parent->performed, QStringList{"paste"});
        QVERIFY(child->typed.isEmpty()); // consumed before it got there
    }

    void shortcutsStopAtTheWindow()
    {
        // A dialog's chain ends with the dialog: the window it was opened
        // over must not paste because the dialog's field could not.
        Responder owner;
        // Makes the owner a top-level window in its own right, with the dialog as a second window
        // above it.
        owner.setWindowFlag(Qt::Window);
        QDialog dialog(&owner);
        auto *child = new PlainChild(&dialog);
        owner.show();
        QVERIFY(showFocused(dialog, child));
        QTest::keyClick(child, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(owner.performed.isEmpty());
        // Nobody answered the shortcut, so the key press was delivered to the child in the normal
        // way, and just once.
        QCOMPARE(child->typed.size(), 1);
    }

    // Neither the child nor the window has a cut slot, so the search ends without a taker and the
    // key press must not be lost.
    void unansweredShortcutIsDeliveredAsUsual()
    {
        QWidget window;
        auto *child = new PlainChild(&window);
        QVERIFY(showFocused(window, child));
        QTest::keyClick(child, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(child->typed.size(), 1);
    }

    // QLineEdit brings the editing slots itself, so this runs the shortcuts against a real field.
    // Undo after the cut restores "abZ", and redo empties the field again.
    void textFieldEditing()
    {
        QLineEdit field;
        field.show();
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field));
        field.setFocus();
        QTest::keyClicks(&field, QStringLiteral("ab"));
        // A capital Z typed with Shift has to arrive as text and not trigger undo or redo.
        QTest::keyClick(&field, 'Z', Qt::ShiftModifier);
        QCOMPARE(field.text(), QStringLiteral("abZ"));
        QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field.selectedText(), QStringLiteral("abZ"));
        QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(field.text(), QString());
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field.text(), QStringLiteral("abZ"));
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(field.text(), QString());
    }

    // The address is the home site plus a fixed path joined by exactly one slash, whether or not
    // the site ends in one. Without a site there is no address either.
    void faqAddress_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("faq");
        QTest::newRow("site") << "https://www.example.com"
                              << "https://www.example.com/support/faq.html";
        QTest::newRow("trailing slash") << "https://www.example.com/"
                                        << "https://www.example.com/support/faq.html";
        QTest::newRow("no site") << ""
                                 << "";
    }

    void faqAddress()
    {
        QFETCH(QString, home);
        QFETCH(QString, faq);
        // Changes only Home in the stored map, so the emptied IniURL stays in place for the tests
        // that follow.
        QVariantMap links = SettingsFile::value(QStringLiteral("Link")).toMap();
        links.insert(QStringLiteral("Home"), home);
        SettingsFile::setValue(QStringLiteral("Link"), links);
        QCOMPARE(AppDelegate::faqAddress(), faq);
    }

    // An invalid QVariant stands for a value that was never stored. Zero times counts as no
    // choice, so a stored 0 with tag 6 becomes 1 with tag 0, whereas 7 with tag 6 is left alone.
    void firstRunDefaults_data()
    {
        QTest::addColumn<QVariant>("storedTimes");
        QTest::addColumn<QVariant>("storedTag");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("tag");
        QTest::newRow("first run") << QVariant() << QVariant() << 1 << 0;
        QTest::newRow("zero") << QVariant(0) << QVariant(6) << 1 << 0;
        QTest::newRow("a choice is kept") << QVariant(7) << QVariant(6) << 7 << 6;
    }

    void firstRunDefaults()
    {
        QFETCH(QVariant, storedTimes);
        QFETCH(QVariant, storedTag);
        QFETCH(int, times);
        QFETCH(int, tag);
        // Removes what the previous row or an earlier test has stored, so each row begins with
        // empty defaults.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain()).clear();
        // An invalid value is not written at all, which leaves the key missing as on a first run.
        if (storedTimes.isValid())
            UserDefaults::setValue(QStringLiteral("EraserTimes"), storedTimes);
        if (storedTag.isValid())
            UserDefaults::setValue(QStringLiteral("EraserTimesTag"), storedTag);
        // Plants a wrong name, so the check below can pass only if awakeFromNib overwrites it.
        SettingsFile::setValue(QStringLiteral("FontLight"), QStringLiteral("Old Font"));
        AppDelegate delegate;
        delegate.awakeFromNib();
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), times);
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), tag);
        // The font names are written at every start.
        QCOMPARE(SettingsFile::lightFontName(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(delegate.fontLight().weight(), QFont::Light);
        QCOMPARE(delegate.fontBold().weight(), QFont::Bold);
    }

    // Runs last: it ends the application's event loop.
    void launchReopenAndQuit()
    {
        // Removes a socket file left at that name by the earlier tests, so the delegate in this
        // process can take the name.
        QFile::remove(InstanceGuard::serverName());
        AppDelegate delegate;
        // The same order as at a real start: the defaults and fonts are prepared first, then
        // launching creates the window.
        delegate.awakeFromNib();
        QVERIFY(delegate.applicationDidFinishLaunching());
        MainWindowController *win = delegate.mainWin();
        QVERIFY(win);
        QVERIFY(win->isVisible());
        QCOMPARE(UserDefaults::value(QStringLiteral("AppleLanguages")).toStringList(), QStringList{"zh-Hans"});
        // The text is compared letter for letter, odd spelling and line breaks included, so it has
        // to change together with the message that is logged.
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("main set lanague to = (\n    \"zh-Hans\"\n)")));

        // Qt's own dialogs speak Chinese.
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        // The menu offers the help links and the exit.
        QStringList items;
        for (QAction *a : delegate.mainMenu()->actions())
            if (!a->isSeparator())
                items << a->text();
        for (const char *item : {"用户指南", "技术支持", "在线帮助", "无法识别磁盘？"})
            QVERIFY2(items.contains(QString::fromUtf8(item)), item);
        // The exit is the last entry; only the start of its text is compared.
        QVERIFY(items.last().startsWith(QStringLiteral("退出")));

        // A later start brings the minimised window back with its content.
        win->contentView()->hide();
        win->showMinimized();
        QTRY_VERIFY(win->isMinimized());
        // This process plays both parts, the later start that asks and the running instance that
        // answers. QTRY_VERIFY keeps the event loop turning until the window has come back.
        QVERIFY(InstanceGuard::askRunningInstanceToComeForward());
        QTRY_VERIFY(win->contentView()->isVisible());
        QTRY_VERIFY(!win->isMinimized());
        QVERIFY(win->isVisible());
        // A second request while shown leaves it shown.
        QVERIFY(InstanceGuard::askRunningInstanceToComeForward());
        // Gives an unwanted hide time to happen before the content is checked again.
        QTest::qWait(100);
        QVERIFY(win->contentView()->isVisible());

        // The exit action ends the loop, and the fill folders go first.
        WipeScreen wipe;
        // The fake module counts calls of endAppRemoveFolder, which makes the cleanup at exit
        // visible to the test.
        win->registerModule(&wipe);
        // Ctrl+Q is the menu's exit.
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win));
        // Queued so that the key arrives once exec() is running; a quit requested before the loop
        // starts would have no effect and exec() would not return.
        QTimer::singleShot(0, win, [win] { QTest::keyClick(win, Qt::Key_Q, Qt::ControlModifier); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // Exactly one cleanup: the exit may neither skip it nor run it twice.
        QCOMPARE(wipe.cleanups, 1);
        QVERIFY(!win->isVisible());
    }
};

// The application object is a MyNSApplication here, not a plain QApplication, because the shortcut
// tests depend on its handling of key events.
DRAVONI_TEST_MAIN(TestAppShell, MyNSApplication)
#include "tst_appshell.moc"
