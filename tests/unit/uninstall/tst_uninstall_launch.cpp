/*
 * Checks how the Exec line of a desktop entry is turned into what it really starts. A line is
 * first wrapped in a small entry and split into arguments by DesktopEntry; readLaunch then hands
 * those arguments to LaunchCommand, which takes off wrappers and sorts the rest into kinds. The
 * work is on text alone, so the paths in the tables need not exist. The last test covers the name
 * check that tells interpreters, wrappers and openers from ordinary programs.
 */
#include "TestSupport.h"

#include "core/desktop/DesktopEntry.h"
#include "core/uninstall/LaunchCommand.h"

#include <QCoreApplication>

// Lets the enum be a column of the test table, where values are stored as variants.
Q_DECLARE_METATYPE(LaunchCommand::Kind)

// How an entry's Exec is read: the format's quoting and field codes, the
// wrappers taken off, and what the rest is.
class TestUninstallLaunch : public QObject
{
    Q_OBJECT

    static QStringList execOf(const QByteArray &line)
    {
        // Wraps the line in the smallest entry that can be parsed. If parsing fails, the text
        // returned matches no row, so the test fails with a visible reason.
        const std::optional<DesktopEntry> e = DesktopEntry::parse("[Desktop Entry]\nExec=" + line + "\n");
        return e ? e->execArguments() : QStringList{QStringLiteral("<unreadable>")};
    }

private Q_SLOTS:
    // Three layers of escaping lie on top of each other in these rows: C++, the entry's values and
    // Exec's own quoting. Take off the C++ layer first to see what the file holds.
    void execArguments_data()
    {
        QTest::addColumn<QByteArray>("line"); // as the file holds it
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quoted program with a space")
            << QByteArray("\"/opt/My App/app\" --flag %U") << QStringList{"/opt/My App/app", "--flag"};
        // The value's escapes first ("\\" is one backslash), then Exec's quoting.
        QTest::newRow("escaped quote") << QByteArray("prog \"a\\\\\"b\"") << QStringList{"prog", "a\"b"};
        // The file holds four backslashes between the quotes. The value's escapes leave two, and
        // Exec's quoting leaves one.
        QTest::newRow("escaped backslash") << QByteArray("prog \"\\\\\\\\\"") << QStringList{"prog", "\\"};
        // Inside quotes both characters need a backslash and then stand for themselves: $HOME is
        // not expanded and `x` is not run.
        QTest::newRow("dollar and backquote")
            << QByteArray("prog \"\\\\$HOME \\\\`x\\\\`\"") << QStringList{"prog", "$HOME `x`"};
        QTest::newRow("percent sign") << QByteArray("printf 100%%") << QStringList{"printf", "100%"};
        // Only the code goes; the text around it stays an argument.
        QTest::newRow("code inside an argument") << QByteArray("prog --file=%f") << QStringList{"prog", "--file="};
        // An argument that was nothing but a field code disappears altogether and leaves no empty
        // string behind.
        QTest::newRow("icon, name and location") << QByteArray("prog %i %c %k") << QStringList{"prog"};
        QTest::newRow("deprecated codes") << QByteArray("prog %d %D %n %N %v %m") << QStringList{"prog"};
        // %x is no field code, so the text is kept as written.
        QTest::newRow("not a field code") << QByteArray("prog 50%x") << QStringList{"prog", "50%x"};
        // Written out as "", an empty argument is meant and must be kept, unlike one that vanishes
        // with its field code.
        QTest::newRow("empty quoted argument") << QByteArray("prog \"\" x") << QStringList{"prog", "", "x"};
        QTest::newRow("tabs and runs of spaces") << QByteArray("prog\t  a   b") << QStringList{"prog", "a", "b"};
    }

    void execArguments()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, args);
        QCOMPARE(execOf(line), args);
    }

    void readLaunch_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LaunchCommand::Kind>("kind");
        // What the entry starts: the program, the script, the module, the
        // Flatpak or Snap; an opener's targets; a command line's programs.
        QTest::addColumn<QStringList>("what");
        using K = LaunchCommand::Kind;
        QTest::newRow("env assignments") << QByteArray("env GDK_BACKEND=x11 LANG=C /opt/x/x %U") << K::Program
                                         << QStringList{"/opt/x/x"};
        // -u and -C each take the next word as their value. Without knowing that, DISPLAY would be
        // read as the program.
        QTest::newRow("env options") << QByteArray("env -u DISPLAY -C /tmp -i prog") << K::Program
                                     << QStringList{"prog"};
        // -S carries a whole command line in one argument, which has to be split again before the
        // assignment can be skipped.
        QTest::newRow("env split string") << QByteArray("env -S \"A=1 prog --x\"") << K::Program << QStringList{"prog"};
        // What is left after env is read again from the start, so the interpreter behind it leads
        // on to its script.
        QTest::newRow("env then interpreter") << QByteArray("/usr/bin/env python3 /home/u/scripts/z.py") << K::Script
                                              << QStringList{"/home/u/scripts/z.py"};
        // "other" is the value of -u, while -E takes none.
        QTest::newRow("sudo as another user")
            << QByteArray("sudo -u other -E /home/u/bin/tool") << K::Program << QStringList{"/home/u/bin/tool"};
        QTest::newRow("pkexec") << QByteArray("pkexec --user root /usr/sbin/tool") << K::Program
                                << QStringList{"/usr/sbin/tool"};
        QTest::newRow("nice and nohup") << QByteArray("nice -n 5 nohup prog") << K::Program << QStringList{"prog"};
        QTest::newRow("flatpak run") << QByteArray("/usr/bin/flatpak run --branch=stable --arch=x86_64 org.a.B")
                                     << K::Flatpak << QStringList{"org.a.B"};
        // bapp is the value of --command. The id is the first word that belongs to no option.
        QTest::newRow("flatpak run, value apart")
            << QByteArray("flatpak run --command bapp org.a.B --new") << K::Flatpak << QStringList{"org.a.B"};
        QTest::newRow("snap run") << QByteArray("snap run other") << K::Snap << QStringList{"other"};
        // A program in /snap/bin is named snap.command, so foo.bar belongs to the snap foo.
        QTest::newRow("snap program") << QByteArray("/snap/bin/foo.bar %U") << K::Snap << QStringList{"foo"};
        QTest::newRow("xdg-open a document") << QByteArray("xdg-open /home/u/Documents/Budget/Budget.ods") << K::Opener
                                             << QStringList{"/home/u/Documents/Budget/Budget.ods"};
        QTest::newRow("gtk-launch another entry")
            << QByteArray("gtk-launch other.desktop") << K::Opener << QStringList{"other.desktop"};
        QTest::newRow("gio launch") << QByteArray("gio launch x") << K::Opener << QStringList{"x"};
        QTest::newRow("kioclient exec") << QByteArray("kioclient5 exec /home/u/notes.txt") << K::Opener
                                        << QStringList{"/home/u/notes.txt"};
        // The same browser is an opener when it is given an address, and a program of its own in
        // the next row, where %u has dropped out.
        QTest::newRow("browser with an address") << QByteArray("firefox --new-window https://mail.example.org")
                                                 << K::Opener << QStringList{"https://mail.example.org"};
        QTest::newRow("browser alone") << QByteArray("firefox %u") << K::Program << QStringList{"firefox"};
        // The relative ./y is joined to the folder of the cd before it: /home/u/apps/y and ./y
        // give /home/u/apps/y/y.
        QTest::newRow("sh -c cd then run")
            << QByteArray("sh -c \"cd /home/u/apps/y && ./y\"") << K::Shell << QStringList{"/home/u/apps/y/y"};
        // ~ stands for the home handed to LaunchCommand::read, not for the home of whoever runs
        // the test.
        QTest::newRow("sh -c with the home")
            << QByteArray("sh -c \"cd ~/apps/y; ./y --go\"") << K::Shell << QStringList{"/home/u/apps/y/y"};
        QTest::newRow("bash -c exec") << QByteArray("bash -c \"exec /home/u/bin/z --x\"") << K::Shell
                                      << QStringList{"/home/u/bin/z"};
        // -c may be bundled with other flags. Both the assignment and exec are passed over to
        // reach the tool.
        QTest::newRow("bash -lc, assignment")
            << QByteArray("bash -lc \"FOO=1 exec tool\"") << K::Shell << QStringList{"tool"};
        // What this runs is known only by running it, so the kind is Shell and the list of
        // programs stays empty.
        QTest::newRow("command substitution")
            << QByteArray("sh -c \"$(cat /home/u/cmd)\"") << K::Shell << QStringList{};
        QTest::newRow("script through bash") << QByteArray("bash /home/u/apps/launch/launch.sh a") << K::Script
                                             << QStringList{"/home/u/apps/launch/launch.sh"};
        QTest::newRow("python module") << QByteArray("python3 -m tool --gui") << K::Script << QStringList{"tool"};
        // Code given on the command line is neither a script nor a module; nothing on disk can be
        // named.
        QTest::newRow("python code") << QByteArray("python3 -c \"print(1)\"") << K::Script << QStringList{};
        QTest::newRow("java jar") << QByteArray("java -Xmx1g -jar /home/u/tools/tool.jar") << K::Script
                                  << QStringList{"/home/u/tools/tool.jar"};
        // hook.js is the value of --require and must not be taken for the script.
        QTest::newRow("node with a value option") << QByteArray("node --require hook.js /home/u/srv/server.js")
                                                  << K::Script << QStringList{"/home/u/srv/server.js"};
        QTest::newRow("plain program") << QByteArray("/home/u/apps/foo/foo --mode=safe") << K::Program
                                       << QStringList{"/home/u/apps/foo/foo"};
    }

    void readLaunch()
    {
        QFETCH(QByteArray, line);
        QFETCH(LaunchCommand::Kind, kind);
        QFETCH(QStringList, what);
        const LaunchCommand l = LaunchCommand::read(execOf(line), QStringLiteral("/home/u"));
        QCOMPARE(l.kind, kind);
        QStringList got;
        // Compares only the field that belongs to the kind found; the kind itself was checked just
        // before.
        switch (l.kind) {
        case LaunchCommand::Kind::Program: got = QStringList{l.program}; break;
        // A script and a module are both added, so a reading that filled the two at once would not
        // match its row.
        case LaunchCommand::Kind::Script:
            if (!l.script.isEmpty())
                got << l.script;
            if (!l.module.isEmpty())
                got << l.module;
            break;
        case LaunchCommand::Kind::Flatpak: got = QStringList{l.flatpakId}; break;
        case LaunchCommand::Kind::Snap: got = QStringList{l.snapName}; break;
        case LaunchCommand::Kind::Opener: got = l.opened; break;
        case LaunchCommand::Kind::Shell: got = l.shellPrograms; break;
        case LaunchCommand::Kind::Nothing: break;
        }
        QCOMPARE(got, what);
    }

    // The guard: an interpreter, a wrapper or an opener is never an
    // application's own program, whatever folder it lies in.
    void interpretersAreNoOnesProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("interpreter");
        // Version numbers and suffixes, as in python3.11, wine64 and electron25, must not hide the
        // interpreter.
        for (const char *n : {"python3", "python3.11", "node", "java", "bash", "sh", "env", "xdg-open", "gtk-launch",
                              "wine64", "electron25", "pkexec", "flatpak"})
            QTest::newRow(n) << QString::fromLatin1(n) << true;
        // Several of these begin like an interpreter (pythonista, nodepad, shotwell), so comparing
        // beginnings alone would give wrong answers.
        for (const char *n : {"notes", "pythonista", "nodepad", "javelin", "shotwell", "tool-gui"})
            QTest::newRow(n) << QString::fromLatin1(n) << false;
    }

    void interpretersAreNoOnesProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, interpreter);
        QCOMPARE(isInterpreterName(name), interpreter);
    }
};

// The .moc include has to follow the class, since moc's output refers to its full definition.
DRAVONI_TEST_MAIN(TestUninstallLaunch, QCoreApplication)
#include "tst_uninstall_launch.moc"
