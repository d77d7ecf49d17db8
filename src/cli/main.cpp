// dravoni-cli: the command-line front end over the same core as the window.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravoni-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVONI_VERSION));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::printf("Usage: dravoni-cli COMMAND [OPTIONS]\n\n"
                    "  --help      show this help\n"
                    "  --version   show the version\n");
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("dravoni-cli %s\n", DRAVONI_VERSION);
        return 0;
    }
    std::fprintf(stderr, "dravoni-cli: unknown command '%s' (see --help)\n", args.first().toLocal8Bit().constData());
    return 2;
}
