// dravoni-cli's dispatch: the common options, the command, and the result
// object every command ends with under --json.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "core/certificate/PdfModule.h"
#include "core/erasure/EraseEngine.h"
#include "core/history/DoDataBase.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
std::vector<CliCommand> &commands()
{
    static std::vector<CliCommand> list;
    return list;
}

QList<QByteArray> &rawArguments()
{
    static QList<QByteArray> args;
    return args;
}

// Ends the process once a command is done. Everything it wrote is written
// by then (the history committed, files saved and flushed, each engine run's
// file systems synced), so what is left is taking down what the process holds:
// Qt's and OpenSSL's global state, the disk service's connection thread, some
// thirty libraries. That costs a small erase a millisecond and changes
// nothing; only the sanitizer build goes through it, for its leak check.
int leave(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    return status;
#else
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
#endif
}

void printHelp(FILE *out)
{
    std::fprintf(out, "Usage: dravoni-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const CliCommand &c : commands())
        std::fprintf(out, "%s\n", c.usage);
    std::fprintf(out, "\nRUN OPTIONS (erase, wipe-free, wipe-volume, purge):\n"
                      "  --json             JSON lines on standard output: progress, one line per item, a result\n"
                      "  --yes              the confirmation a destructive command asks for\n"
                      "  --dry-run          say what would be erased and change nothing\n"
                      "  --report FILE      write the run's signed report (.json, .html or .pdf) right after it\n"
                      "  --history-db PATH  record in this history database (made when missing)\n"
                      "Every command takes --json. Exit status: 0 done, 1 done with failures, 2 usage, 3 refused\n"
                      "before anything was changed, 4 verification failed, 5 not found, 128+N stopped by signal N.\n");
    std::fprintf(out, "\n  --help       show this help\n  --version    show the version\n");
}
} // namespace

const QList<QByteArray> &cliRawArguments()
{
    return rawArguments();
}

bool registerCliCommand(const CliCommand &command)
{
    commands().push_back(command);
    return true;
}

int runCli(int argc, char **argv)
{
    // Before the first thread: a small erase would otherwise wait for the kernel.
    erasure::prepareDescriptors();
    const QByteArray verb = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const CliCommand *command = nullptr;
    for (const CliCommand &c : commands()) {
        if (verb == c.name)
            command = &c;
    }
    for (int i = 2; i < argc; ++i)
        rawArguments().append(QByteArray(argv[i]));
    // Every command takes its common options the same way, before it reads
    // its own arguments, and ends with a result object under --json
    // whatever stopped it.
    int status = -1;
    QStringList rest;
    if (command) {
        cli::setCommand(QString::fromLocal8Bit(verb), (command->takes & cli::Report) != 0);
        status = cli::takeOptions(command->name, command->takes, rawArguments());
        for (const QByteArray &a : std::as_const(rawArguments()))
            rest << QString::fromLocal8Bit(a);
    }
    // Only a command that draws pays for QtGui's start; it never needs a
    // display, so it never fails for lack of one.
    const bool gui = command && status < 0 && ((command->needsGui && command->needsGui(rest)) || cli::reportIsPdf());
    std::unique_ptr<QCoreApplication> application;
    if (gui) {
        // QtGui comes with the PDF module, loaded only for a run that draws.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QString why;
        const DravoniGuiApplication makeApplication = PdfModule::guiApplication(&why);
        if (makeApplication) {
            application.reset(makeApplication(&argc, argv));
        } else {
            application = std::make_unique<QCoreApplication>(argc, argv);
            cli::fail(why);
            status = 1;
        }
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("dravoni-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVONI_VERSION));
    if (command) {
        if (status < 0 && !cli::options().historyDb.isEmpty())
            DoDataBase::returnDoDataBase().useDatabaseFile(cli::options().historyDb);
        if (status < 0)
            status = command->run(rest);
        std::fflush(stdout);
        cli::finishUnsaid(QString::fromLocal8Bit(verb), status);
        return leave(status);
    }
    if (verb.isEmpty()) {
        printHelp(stderr);
        return 2;
    }
    if (verb == "--help" || verb == "-h") {
        printHelp(stdout);
        return 0;
    }
    if (verb == "--version") {
        std::printf("dravoni-cli %s\n", DRAVONI_VERSION);
        return 0;
    }
    // A script that asked for JSON gets its result object even here.
    cli::setCommand(QString::fromLocal8Bit(verb));
    cli::takeOptions("", cli::Json, rawArguments());
    cli::fail(QStringLiteral("unknown command '%1' (see --help)").arg(oneLine(QString::fromLocal8Bit(verb))));
    cli::finishUnsaid(QString::fromLocal8Bit(verb), 2);
    return 2;
}

QString oneLine(const QString &text)
{
    // Most texts have nothing to replace: they are handed back shared.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0);
    });
    if (plain)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void writeAnswerLine(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

unsigned helperCaller()
{
    bool ok = false;
    const uint fromPkexec = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ::geteuid() == 0 && ok ? fromPkexec : ::getuid();
}

void serveHelperRequests(const QByteArray &ready, const QByteArray &tooLong,
                         const std::function<void(const QByteArray &request)> &answer)
{
    writeAnswerLine(ready);
    // A request is a line of a few hundred bytes.
    constexpr size_t kMaxLine = 64 * 1024;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&line, &capacity, stdin)) >= 0) {
        QByteArray request(line, int(n));
        if (request.endsWith('\n'))
            request.chop(1);
        if (size_t(n) > kMaxLine)
            writeAnswerLine(tooLong);
        else
            answer(request);
    }
    std::free(line);
}

void printStorageWarning(const QString &text)
{
    if (text.isEmpty())
        return;
    std::fprintf(stderr, "注意：%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}
