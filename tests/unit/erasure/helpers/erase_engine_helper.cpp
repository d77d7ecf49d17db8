// erase_engine_helper PATH...: erases the paths with the erase engine (one
// pass) and prints each entry's outcome, errno and path, and every log line.
// Used to run the engine with another user's rights.
#include "core/erasure/EraseEngine.h"
#include "core/log/Log.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &line) {
        std::printf("log %s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    QList<QByteArray> entries;
    for (int i = 1; i < argc; ++i)
        entries.append(QByteArray(argv[i]));
    if (entries.isEmpty())
        return 2;
    erasure::EraseOptions options;
    const QList<erasure::EntryResult> results = erasure::eraseEntries(entries, options, CancelToken());
    for (const erasure::EntryResult &r : results)
        std::printf("result %d %d %s\n", int(r.outcome), r.error, r.path.constData());
    return 0;
}
