// erase_engine_helper [--allow-unconfirmed-writers] PATH...: erases the paths
// with the erase engine (one pass) and prints each entry's outcome, errno and
// path, its problems ("problem OUTCOME ERRNO PATH"), the other names its kept
// content is reached by ("name PATH"), its reason ("reason TEXT") and every
// log line. Used to run the engine with another user's rights.
#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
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
    erasure::EraseOptions options;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--allow-unconfirmed-writers")
            options.eraseWithUnconfirmedWriter = true;
        else
            entries.append(QByteArray(argv[i]));
    }
    if (entries.isEmpty())
        return 2;
    const QList<erasure::EntryResult> results = erasure::eraseEntries(entries, options, CancelToken());
    for (const erasure::EntryResult &r : results) {
        std::printf("result %d %d %s\n", int(r.outcome), r.error, r.path.constData());
        for (const erasure::EraseProblem &p : r.problems)
            std::printf("problem %d %d %s\n", int(p.outcome), p.error, p.path.constData());
        for (const QByteArray &n : r.otherNames.paths)
            std::printf("name %s\n", n.constData());
        std::printf("reason %s\n", EraseTexts::entryReason(r).toUtf8().constData());
    }
    return 0;
}
