#pragma once

#include <QStringList>

#include <functional>

// One verb of dravoni-cli. Each command's file registers itself, so adding a
// command touches nothing but its own file.
struct CliCommand {
    const char *name;
    const char *usage;                   // one line per form, shown by --help
    int (*run)(const QStringList &args); // the arguments after the verb; returns the exit status
    // Whether these arguments draw with QtGui (a PDF): the command then runs
    // under a QGuiApplication on the offscreen platform. Empty: never.
    bool (*needsGui)(const QStringList &args) = nullptr;
    // The options of cli/CliOutput (cli::Option) it takes: they are taken out
    // of the arguments before run sees them.
    unsigned takes = 0;
};

// The whole program: the verb's command with its arguments; the exit status.
int runCli(int argc, char **argv);

// Registers a command at start-up; returns true so it can initialise a static.
bool registerCliCommand(const CliCommand &command);

// The arguments after the verb exactly as the system passed them, for the
// commands that hand them to system calls (a QString would alter a name that
// is not valid UTF-8).
const QList<QByteArray> &cliRawArguments();

// A text from outside (a recorded path, a name, a label) for one cell of a
// one-row-a-line listing: tabs and line breaks become blanks, and other
// control characters (a terminal's escape sequences) are written as \xNN,
// so no name can forge or redraw a line.
QString oneLine(const QString &text);

// The loop of an administrator's helper that pkexec started: says ready,
// then hands each line of standard input (at most 64 KiB; a longer one is
// answered tooLong) to answer, one at a time, until the input ends. Answers
// go out with writeAnswerLine, each flushed at once.
void serveHelperRequests(const QByteArray &ready, const QByteArray &tooLong,
                         const std::function<void(const QByteArray &request)> &answer);
void writeAnswerLine(const QByteArray &line);
// Whom a helper works for: the user pkexec names when it runs as root, else
// the user it runs as.
unsigned helperCaller();

// Writes the storage warning (StorageWarning::text) to stderr before a run,
// where it is seen even when the progress goes to a file; nothing when empty.
void printStorageWarning(const QString &text);
