// dravoni-cli: the command-line front end over the same core as the window.
#include "cli/CliCommand.h"
#include "core/erasure/EraseEngine.h"

#include <QCoreApplication>
#include <QGuiApplication>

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

void printHelp(FILE *out)
{
    std::fprintf(out, "Usage: dravoni-cli COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const CliCommand &c : commands())
        std::fprintf(out, "%s\n", c.usage);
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

int main(int argc, char **argv)
{
    // Before the first thread: a small erase would otherwise wait for the kernel.
    erasure::prepareDescriptors();
    for (int i = 2; i < argc; ++i)
        rawArguments().append(QByteArray(argv[i]));
    // Only a command that draws pays for QtGui's start; it never needs a
    // display, so it never fails for lack of one.
    QStringList early;
    for (int i = 1; i < argc; ++i)
        early << QString::fromLocal8Bit(argv[i]);
    bool gui = false;
    for (const CliCommand &c : commands()) {
        if (!early.isEmpty() && early.first() == QLatin1String(c.name) && c.needsGui)
            gui = c.needsGui(early.mid(1));
    }
    if (gui)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application(gui ? new QGuiApplication(argc, argv)
                                                      : new QCoreApplication(argc, argv));
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("dravoni-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVONI_VERSION));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printHelp(stderr);
        return 2;
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp(stdout);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("dravoni-cli %s\n", DRAVONI_VERSION);
        return 0;
    }
    for (const CliCommand &c : commands()) {
        if (args.first() == QLatin1String(c.name))
            return c.run(args.mid(1));
    }
    std::fprintf(stderr, "dravoni-cli: unknown command '%s' (see --help)\n", args.first().toLocal8Bit().constData());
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
