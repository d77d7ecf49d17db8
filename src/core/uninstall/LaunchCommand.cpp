/*
 * Works out what an argument list really starts: a program, a script, a Flatpak, a snap, or
 * something handed to an opener. readArguments() first peels off wrappers such as sudo and env,
 * then tests what is left for each special case in turn and falls back to a plain program.
 * Interpreter arguments are searched for a script or module, and a shell's command text is split
 * into simple commands that go through readArguments() again. All of this works on the text alone:
 * no file is looked up and nothing is run.
 */
#include "core/uninstall/LaunchCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

QString baseName(const QString &program)
{
    return QFileInfo(program).fileName();
}

bool isAssignment(const QString &a)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    return re.match(a).hasMatch();
}

// Drops options from the front of args; an option in withValue takes the
// next argument too ("-u root"), unless it carries it ("--user=root",
// "-uroot" for a one-letter option).
void dropOptions(QStringList &args, const QSet<QString> &withValue)
{
    // A lone "-" is an operand, not an option, so it ends the loop and stays in args. "--" also
    // ends it, but is removed.
    while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-')) && args.first() != QLatin1String("-")) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--"))
            return;
        if (withValue.contains(a) && !args.isEmpty())
            args.removeFirst();
    }
}

// Takes off one wrapper that only sets the program up; false when the first
// argument is none.
bool unwrapOnce(QStringList &args)
{
    if (args.isEmpty())
        return false;
    // Only the file name is compared, so "/usr/bin/env" is recognised just like "env".
    const QString name = baseName(args.first());
    static const QSet<QString> plainWrappers = {
        QStringLiteral("nohup"),       QStringLiteral("prime-run"), QStringLiteral("primusrun"),
        QStringLiteral("gamemoderun"), QStringLiteral("mangohud"),  QStringLiteral("torsocks"),
        QStringLiteral("steam-run"),   QStringLiteral("catchsegv"), QStringLiteral("dbus-run-session"),
        QStringLiteral("optirun"),     QStringLiteral("vglrun"),    QStringLiteral("dbus-launch"),
        QStringLiteral("setsid"),      QStringLiteral("firejail"),  QStringLiteral("xdg-su"),
    };
    if (name == QLatin1String("env")) {
        args.removeFirst();
        while (!args.isEmpty()) {
            const QString a = args.first();
            if (a == QLatin1String("-u") || a == QLatin1String("-C") || a == QLatin1String("--unset")
                || a == QLatin1String("--chdir")) {
                // The option and its value go together; the minimum covers an option that stands
                // last with no value.
                args.remove(0, std::min<qsizetype>(2, args.size()));
            } else if (a == QLatin1String("-S") || a == QLatin1String("--split-string")) {
                // The option's value is itself a piece of command line, so its words replace it at
                // the front and the loop goes on over them. With "env -S 'A=1 python3 -u' x.py"
                // the words become A=1 python3 -u x.py; A=1 is then dropped and the loop stops at
                // python3.
                args.removeFirst();
                if (!args.isEmpty())
                    args = args.takeFirst().split(QLatin1Char(' '), Qt::SkipEmptyParts) + args;
            } else if (a.startsWith(QLatin1String("--split-string="))) {
                args.removeFirst();
                // "--split-string=" is 15 characters long, so mid(15) is the text after the equals
                // sign.
                args = a.mid(15).split(QLatin1Char(' '), Qt::SkipEmptyParts) + args;
            } else if (a == QLatin1String("--")) {
                args.removeFirst();
                break;
            } else if (a.startsWith(QLatin1Char('-')) || isAssignment(a)) {
                args.removeFirst();
            } else {
                break;
            }
        }
        return true;
    }
    if (name == QLatin1String("sudo") || name == QLatin1String("doas")) {
        args.removeFirst();
        dropOptions(args, {QStringLiteral("-u"),           QStringLiteral("-g"),
                           QStringLiteral("-h"),           QStringLiteral("-p"),
                           QStringLiteral("-C"),           QStringLiteral("-D"),
                           QStringLiteral("-r"),           QStringLiteral("-t"),
                           QStringLiteral("-U"),           QStringLiteral("-T"),
                           QStringLiteral("-R"),           QStringLiteral("--user"),
                           QStringLiteral("--group"),      QStringLiteral("--host"),
                           QStringLiteral("--prompt"),     QStringLiteral("--chdir"),
                           QStringLiteral("--chroot"),     QStringLiteral("--close-from"),
                           QStringLiteral("--role"),       QStringLiteral("--type"),
                           QStringLiteral("--other-user"), QStringLiteral("--command-timeout")});
        // sudo accepts variable assignments between its options and the command, as in "sudo
        // LANG=C app".
        while (!args.isEmpty() && isAssignment(args.first()))
            args.removeFirst();
        return true;
    }
    if (name == QLatin1String("pkexec")) {
        args.removeFirst();
        dropOptions(args, {QStringLiteral("--user"), QStringLiteral("-u")});
        return true;
    }
    if (name == QLatin1String("nice") || name == QLatin1String("ionice") || name == QLatin1String("chrt")
        || name == QLatin1String("taskset") || name == QLatin1String("stdbuf")) {
        // The name was copied before this removal, because the check for chrt and taskset below
        // still needs it.
        args.removeFirst();
        dropOptions(args,
                    {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("-t"), QStringLiteral("-p"),
                     QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-e"), QStringLiteral("--adjustment"),
                     QStringLiteral("--class"), QStringLiteral("--classdata"), QStringLiteral("--cpu-list")});
        // chrt and taskset take a priority or a mask before the program.
        if ((name == QLatin1String("chrt") || name == QLatin1String("taskset")) && !args.isEmpty()
            && !args.first().contains(QLatin1Char('/')) && args.first().front().isDigit())
            args.removeFirst();
        return true;
    }
    // These wrappers are treated as having no options with a separate value, so only words that
    // start with a dash are dropped and the next one is taken as the program.
    if (plainWrappers.contains(name)) {
        args.removeFirst();
        dropOptions(args, {});
        return true;
    }
    // Reaching this point leaves args untouched, which tells the caller's loop that the program
    // itself is now in front.
    return false;
}

bool isOpener(const QString &name, const QStringList &args)
{
    static const QSet<QString> openers = {
        QStringLiteral("xdg-open"),
        QStringLiteral("gio"),
        QStringLiteral("gvfs-open"),
        QStringLiteral("gnome-open"),
        QStringLiteral("gtk-launch"),
        QStringLiteral("gtk4-launch"),
        QStringLiteral("kioclient"),
        QStringLiteral("kioclient5"),
        QStringLiteral("kioclient6"),
        QStringLiteral("kfmclient"),
        QStringLiteral("kde-open"),
        QStringLiteral("kde-open5"),
        QStringLiteral("kde-open6"),
        QStringLiteral("exo-open"),
        QStringLiteral("mimeopen"),
        QStringLiteral("mimeo"),
        QStringLiteral("see"),
        QStringLiteral("run-mailcap"),
        QStringLiteral("xdg-email"),
        QStringLiteral("sensible-browser"),
        QStringLiteral("x-www-browser"),
        QStringLiteral("www-browser"),
        QStringLiteral("gnome-www-browser"),
        QStringLiteral("handlr"),
        QStringLiteral("dex"),
    };
    if (openers.contains(name))
        return true;
    // A browser is the application when it is started bare, and an opener
    // when it is given something to open.
    static const QRegularExpression browser(QStringLiteral(
        "^(firefox|firefox-esr|librewolf|chromium|chromium-browser|google-chrome|google-chrome-(stable|beta|unstable)|"
        "brave|brave-browser|microsoft-edge|microsoft-edge-(stable|beta|dev)|vivaldi|vivaldi-stable|opera|epiphany|"
        "epiphany-browser|falkon|konqueror|midori|qutebrowser|badwolf|seamonkey|palemoon|waterfox)$"));
    if (!browser.match(name).hasMatch())
        return false;
    // "firefox --new-window" stays an application, while "firefox page.html" is an opener.
    // "--app=" starts with a dash but carries its target inside, so it counts as something to
    // open.
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1Char('-')) || args[i].startsWith(QLatin1String("--app=")))
            return true;
    return false;
}

// The options of an interpreter that take the next argument as their value.
QSet<QString> valueOptionsOf(const QString &interpreter)
{
    if (interpreter.startsWith(QLatin1String("python")) || interpreter.startsWith(QLatin1String("pypy")))
        return {QStringLiteral("-W"), QStringLiteral("-X"), QStringLiteral("--check-hash-based-pycs")};
    if (interpreter.startsWith(QLatin1String("java")))
        return {QStringLiteral("-cp"), QStringLiteral("-classpath"),    QStringLiteral("--class-path"),
                QStringLiteral("-p"),  QStringLiteral("--module-path"), QStringLiteral("--add-modules")};
    if (interpreter.startsWith(QLatin1String("node")) || interpreter == QLatin1String("deno")
        || interpreter == QLatin1String("bun"))
        return {QStringLiteral("-r"), QStringLiteral("--require"), QStringLiteral("--import"),
                QStringLiteral("--loader")};
    if (interpreter == QLatin1String("perl") || interpreter == QLatin1String("ruby"))
        return {QStringLiteral("-I"), QStringLiteral("-M"), QStringLiteral("-r")};
    return {};
}

bool isShellName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^(sh|bash|dash|zsh|ksh|mksh|fish|csh|tcsh|ash|busybox)$"));
    return re.match(name).hasMatch();
}

// Declared ahead because the readers call each other in a circle: readInterpreter() calls
// readShellLine(), that calls readArguments(), and that calls readInterpreter().
void readShellLine(LaunchCommand &out, const QString &line, const QString &home);

// The interpreter's script or module, or a shell's command line.
void readInterpreter(LaunchCommand &out, const QStringList &args, const QString &home)
{
    const QString interpreter = baseName(args.first());
    const QSet<QString> withValue = valueOptionsOf(interpreter);
    // Script is set up front and stays even when no script is found, as for an interpreter started
    // bare. Code that uses this kind has to expect both script and module to be empty.
    out.kind = LaunchCommand::Kind::Script;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // These forms name their target in the next argument, so they are tested before the
        // general option skipping below, which would pass over the option and take the target for
        // an ordinary script.
        if (a == QLatin1String("-jar") && i + 1 < args.size()) {
            out.script = args[i + 1];
            return;
        }
        if (a == QLatin1String("-m") && i + 1 < args.size()) {
            out.module = args[i + 1];
            return;
        }
        // "-c", or a bundle of a shell's one-letter options that holds it ("-lc").
        static const QRegularExpression commandOption(QStringLiteral("^-[a-zA-Z]*c[a-zA-Z]*$"));
        // Only a shell's "-c" text is read further. "python3 -c code" fails this test and ends at
        // the next one, leaving the script empty.
        if (isShellName(interpreter) && commandOption.match(a).hasMatch() && i + 1 < args.size()) {
            out.kind = LaunchCommand::Kind::Shell;
            readShellLine(out, args[i + 1], home);
            return;
        }
        // Code on the command line is no file of anyone's.
        if (a == QLatin1String("-c") || a == QLatin1String("-e") || a == QLatin1String("--eval")
            || a == QLatin1String("-p") || a == QLatin1String("--print"))
            return;
        if (a == QLatin1String("--"))
            continue;
        if (a.startsWith(QLatin1Char('-'))) {
            // In "python3 -W ignore app.py" this steps over "ignore", so the next round sees
            // app.py and takes it as the script.
            if (withValue.contains(a))
                ++i;
            continue;
        }
        out.script = a;
        return;
    }
}

LaunchCommand readArguments(QStringList args, const QString &home, int depth)
{
    LaunchCommand out;
    // Wrappers can be nested: "sudo -u root env A=1 nohup app" takes three rounds to become "app".
    // After sixteen rounds whatever is in front is treated as the program.
    for (int guard = 0; guard < 16 && unwrapOnce(args); ++guard) {
    }
    // Stored after unwrapping, so arguments and program both describe the inner command, not its
    // wrapper.
    out.arguments = args;
    if (args.isEmpty())
        return out;
    out.program = args.first();
    const QString name = baseName(args.first());

    if (name == QLatin1String("flatpak")) {
        // Other flatpak commands start no application, so without "run" the result keeps its
        // default kind. The same holds for snap below.
        const qsizetype run = args.indexOf(QStringLiteral("run"));
        if (run < 0)
            return out;
        QStringList rest = args.mid(run + 1);
        // For "flatpak run --branch stable --command=x org.example.App" the first option takes
        // "stable" with it and the second goes alone, which leaves the application's ID in front.
        dropOptions(rest, {QStringLiteral("--arch"), QStringLiteral("--branch"), QStringLiteral("--command"),
                           QStringLiteral("--cwd"), QStringLiteral("--runtime"), QStringLiteral("--runtime-version"),
                           QStringLiteral("--commit"), QStringLiteral("--runtime-commit"),
                           QStringLiteral("--filesystem"), QStringLiteral("--env"), QStringLiteral("--socket")});
        if (!rest.isEmpty()) {
            out.kind = LaunchCommand::Kind::Flatpak;
            out.flatpakId = rest.first();
        }
        return out;
    }
    if (name == QLatin1String("snap")) {
        const qsizetype run = args.indexOf(QStringLiteral("run"));
        if (run < 0)
            return out;
        QStringList rest = args.mid(run + 1);
        dropOptions(rest, {QStringLiteral("--shell"), QStringLiteral("--command")});
        if (!rest.isEmpty()) {
            out.kind = LaunchCommand::Kind::Snap;
            // A snap command may be written as snap.app, so "foo.bar" gives the snap name "foo".
            out.snapName = rest.first().section(QLatin1Char('.'), 0, 0);
        }
        return out;
    }
    // This has to come before the opener test: a browser in /snap/bin started with a page would
    // otherwise be reported as an opener and its snap name lost.
    if (args.first().startsWith(QLatin1String("/snap/bin/"))) {
        out.kind = LaunchCommand::Kind::Snap;
        out.snapName = name.section(QLatin1Char('.'), 0, 0);
        return out;
    }
    // Several openers, xdg-open and gio among them, also match isInterpreterName(), so they must
    // be caught here before their first argument is taken for a script.
    if (isOpener(name, args)) {
        out.kind = LaunchCommand::Kind::Opener;
        // gio and kioclient take a verb first ("gio open", "kioclient exec").
        const bool verb = name == QLatin1String("gio") || name.startsWith(QLatin1String("kioclient"))
                          || name == QLatin1String("kfmclient");
        // Starts out true for openers without a verb, so their first operand is kept. For "gio
        // open a.pdf" it starts false, "open" is used up as the verb and only a.pdf is recorded.
        bool verbSeen = !verb;
        for (qsizetype i = 1; i < args.size(); ++i) {
            if (args[i].startsWith(QLatin1Char('-')))
                continue;
            if (!verbSeen) {
                verbSeen = true;
                continue;
            }
            out.opened << args[i];
        }
        return out;
    }
    if (isInterpreterName(name) && depth < 4) {
        readInterpreter(out, args, home);
        return out;
    }
    out.kind = LaunchCommand::Kind::Program;
    return out;
}

// "~", "~/x", "$HOME/x" and "${HOME}/x" at the start of a word; nothing else
// of the shell's expansions is attempted.
QString expandHome(QString word, const QString &home)
{
    if (word == QLatin1String("~"))
        return home;
    if (word.startsWith(QLatin1String("~/")))
        return home + word.mid(1);
    // The test of the sixth character keeps "$HOMEDIR/x" from being read as $HOME followed by
    // "DIR/x".
    if (word.startsWith(QLatin1String("$HOME")) && (word.size() == 5 || word[5] == QLatin1Char('/')))
        return home + word.mid(5);
    if (word.startsWith(QLatin1String("${HOME}")))
        return home + word.mid(7);
    return word;
}

// A shell command line split into simple commands, each a list of words:
// quotes and backslashes as the shell reads them, ";", "&", "|" and
// newlines between commands, redirections left out. A word the shell would
// expand further (other variables, command substitution, globs) is marked
// by an empty word, and its command is not read.
QList<QStringList> shellCommands(const QString &line, const QString &home)
{
    QList<QStringList> commands;
    QStringList words;
    QString cur;
    bool inWord = false, unknown = false, quotedStart = false;
    const auto endWord = [&] {
        // inWord decides whether there is a word, not the text in cur, so a pair of quotes with
        // nothing between them still yields one.
        if (inWord) {
            if (!quotedStart)
                cur = expandHome(cur, home);
            // The characters of an unknown word are collected like any others, but they are
            // dropped here in favour of the empty marker.
            words << (unknown ? QString() : cur);
        }
        cur.clear();
        inWord = unknown = quotedStart = false;
    };
    const auto endCommand = [&] {
        endWord();
        // Separators in a row, as in "a && b", end a command with no words, which is not recorded.
        if (!words.isEmpty())
            commands << words;
        words.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\'')) {
            // Set only when the quote opens the word. '~/x' therefore keeps its tilde, as in a
            // shell, while ~/'My App' still has its home folder filled in.
            quotedStart = quotedStart || !inWord;
            inWord = true;
            // Without a closing quote the rest of the line belongs to the word, and setting i to
            // the line's size ends the loop.
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            cur += line.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? line.size() : end;
        } else if (c == QLatin1Char('"')) {
            quotedStart = quotedStart || !inWord;
            inWord = true;
            for (++i; i < line.size() && line[i] != QLatin1Char('"'); ++i) {
                if (line[i] == QLatin1Char('\\') && i + 1 < line.size()) {
                    cur += line[++i];
                } else {
                    // Inside double quotes the shell still expands these two characters, unless a
                    // backslash stands before them, which the branch above has handled.
                    if (line[i] == QLatin1Char('$') || line[i] == QLatin1Char('`'))
                        unknown = true;
                    cur += line[i];
                }
            }
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            inWord = true;
            cur += line[++i];
        } else if (QStringLiteral(";&|\n(){}").contains(c)) {
            // Between commands, and around groups of them.
            endCommand();
        } else if (c.isSpace()) {
            endWord();
        } else if ((c == QLatin1Char('>') || c == QLatin1Char('<')) && !inWord) {
            // A redirection and its target are no part of the command.
            while (i + 1 < line.size() && (line[i + 1] == c || line[i + 1] == QLatin1Char('&')))
                ++i;
            while (i + 1 < line.size() && line[i + 1].isSpace())
                ++i;
            // Stops in front of whitespace or a semicolon without consuming it, so the main loop
            // still sees the end of the command.
            while (i + 1 < line.size() && !line[i + 1].isSpace() && line[i + 1] != QLatin1Char(';'))
                ++i;
        } else {
            if (c == QLatin1Char('`') || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')
                || (c == QLatin1Char('$') && !line.mid(i).startsWith(QLatin1String("$HOME"))
                    && !line.mid(i).startsWith(QLatin1String("${HOME}"))))
                unknown = true;
            inWord = true;
            cur += c;
        }
    }
    // The last command has no separator after it and would be lost without this call.
    endCommand();
    return commands;
}

void readShellLine(LaunchCommand &out, const QString &line, const QString &home)
{
    // A line that makes its commands as it runs says nothing plain.
    if (line.contains(QLatin1String("$(")) || line.contains(QLatin1Char('`')) || line.contains(QLatin1String("eval")))
        return;
    // Empty while the working folder is not known. It carries over from one command of the line to
    // the next.
    QString cwd;
    for (QStringList words : shellCommands(line, home)) {
        while (!words.isEmpty() && isAssignment(words.first()))
            words.removeFirst();
        // An empty first word is the marker of shellCommands(): the program's name is not known,
        // so nothing can be said of the command.
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        const QString command = words.first();
        if (command == QLatin1String("cd")) {
            // An absolute folder replaces cwd and a relative one is added to it. A relative folder
            // with no known start leaves cwd empty, so that later relative programs are skipped
            // instead of being placed wrongly.
            const QString dir = words.value(1);
            if (dir.startsWith(QLatin1Char('/')))
                cwd = dir;
            else if (!dir.isEmpty() && !cwd.isEmpty())
                cwd += QLatin1Char('/') + dir;
            else
                cwd = dir.isEmpty() ? home : QString();
            continue;
        }
        if (command == QLatin1String("exec") || command == QLatin1String("command")
            || command == QLatin1String("builtin")) {
            // These words only say how the shell runs the command that follows, so the program is
            // the next word.
            words.removeFirst();
            if (words.isEmpty() || words.first().isEmpty())
                continue;
        }
        static const QSet<QString> builtins = {
            QStringLiteral("export"), QStringLiteral("echo"), QStringLiteral("true"),  QStringLiteral("false"),
            QStringLiteral("test"),   QStringLiteral("["),    QStringLiteral("sleep"), QStringLiteral("unset"),
            QStringLiteral("set"),    QStringLiteral("if"),   QStringLiteral("then"),  QStringLiteral("fi"),
            QStringLiteral("else"),   QStringLiteral("wait"), QStringLiteral("read"),  QStringLiteral("printf")};
        // A command led by one of these names adds no program, and the words after it are not
        // looked at.
        if (builtins.contains(words.first()))
            continue;
        // Everything from the first unknown word on is cut off. "app --dir $X file" is read as
        // "app --dir", which still names the program.
        if (words.contains(QString()))
            words = words.mid(0, words.indexOf(QString()));
        if (words.isEmpty())
            continue;
        // A relative path runs from where the line cd'ed to.
        QString &program = words.first();
        if (program.contains(QLatin1Char('/')) && !program.startsWith(QLatin1Char('/'))) {
            if (cwd.isEmpty())
                continue;
            // After "cd /opt/app", "./run" becomes /opt/app/run. A name without a slash is left
            // bare, since the shell finds it through PATH and not in cwd.
            program = QDir::cleanPath(cwd + QLatin1Char('/') + program);
        }
        // Reading the command afresh peels its own wrappers, so "sudo /opt/x/run" adds /opt/x/run
        // and not sudo.
        const LaunchCommand inner = readArguments(words, home, 1);
        switch (inner.kind) {
        case LaunchCommand::Kind::Program: out.shellPrograms << inner.program; break;
        case LaunchCommand::Kind::Script:
            // The script is empty when the interpreter got a module or code on its command line;
            // such a command adds nothing.
            if (!inner.script.isEmpty())
                out.shellPrograms << (inner.script.startsWith(QLatin1Char('/')) || cwd.isEmpty()
                                          ? inner.script
                                          : QDir::cleanPath(cwd + QLatin1Char('/') + inner.script));
            break;
        // The programs of a nested shell are added straight to this list, so the caller sees one
        // flat list however deep the shells go.
        case LaunchCommand::Kind::Shell: out.shellPrograms << inner.shellPrograms; break;
        // Openers, Flatpaks and snaps inside a shell line are not recorded.
        default: break;
        }
    }
    // Removes repeats but keeps the first of each, so the list stays in the order of the line.
    out.shellPrograms.removeDuplicates();
}

} // namespace

LaunchCommand LaunchCommand::read(const QStringList &exec, const QString &home)
{
    return readArguments(exec, home, 0);
}

bool isInterpreterName(const QString &fileName)
{
    // The ending allows a version, so "python3.11" and "wine-9.0" match, while the anchors keep
    // out "python3-config" and "shotwell". The list also holds launchers such as sudo, flatpak and
    // xdg-open, so a match means that the name alone does not tell which application runs.
    static const QRegularExpression re(QStringLiteral(
        "^(python|pypy|java|javaw|node|nodejs|deno|bun|sh|bash|dash|zsh|fish|ksh|mksh|csh|tcsh|ash|busybox|perl|"
        "ruby|php|lua|luajit|mono|dotnet|gjs|qmlscene|qml|tclsh|wish|Rscript|julia|electron|env|xdg-open|"
        "gtk-launch|gio|exo-open|kioclient|kioclient5|kioclient6|kde-open|kde-open5|pkexec|sudo|doas|snap|flatpak|"
        "wine|wine64|proton|steam-run|java-wrapper)"
        "[0-9.]*(-[0-9.]+)?$"));
    return re.match(fileName).hasMatch();
}
