// erase_job_helper PATH...: runs one erase job over the paths (as given, not
// expanded) and prints each callback of the runner with its thread, then each
// item's result. Used to run the runner as another user.
#include "core/dispatch/Dispatch.h"
#include "core/erasure/RemoveFileAndFolder.h"
#include "core/log/Log.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char *thread() { return dispatch::isMainThread() ? "main" : "worker"; }

class Printer : public RemoveFileAndFolderDelegate
{
public:
    void removeProgress(float percent, const QString &path, int index) override
    {
        std::printf("progress %g %d %s %s\n", double(percent), index, thread(), path.toUtf8().constData());
        std::fflush(stdout);
    }
    void haveFailEraser() override
    {
        std::printf("fail %s\n", thread());
        std::fflush(stdout);
    }
    void removeObjEnd(const QList<FileObj> &processed) override
    {
        std::printf("end %lld %s\n", (long long)processed.size(), thread());
        for (const FileObj &o : processed)
            std::printf("item %s %s\n", o.failStr.toUtf8().constData(), o.url.toUtf8().constData());
        std::fflush(stdout);
        // Leave time for a queued haveFailEraser to be printed first.
        dispatch::onMain([] { QCoreApplication::quit(); });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &line) {
        std::printf("log %s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    QList<FileObj> items;
    for (const QString &path : app.arguments().mid(1))
        items.append(FileObj::fromPath(path, FileObj::treatAsFolder(path)));
    if (items.isEmpty())
        return 2;
    Printer printer;
    RemoveFileAndFolder runner(&printer);
    runner.setPassCount(1);
    runner.benginToTraskWithArr(items);
    return app.exec();
}
