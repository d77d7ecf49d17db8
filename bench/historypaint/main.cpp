// dravoni-bench-historypaint RESOURCES_DIR: the time from opening the history
// view until its list has painted once, as a user who opens the history waits
// for it. Prints "load_ms paint_ms runs".
#include "platform/Paths.h"
#include "ui/history/HistoryOutlineView.h"
#include "ui/history/HistoryViewController.h"

#include "FirstPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravoni-bench-historypaint RESOURCES_DIR\n");
        return 2;
    }
    platform::setResourcesDir(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer clock;
    clock.start();
    HistoryViewController view;
    FirstPaint first(clock);
    view.outline()->viewport()->installEventFilter(&first);
    view.getEraserHistory();
    const qint64 loaded = clock.elapsed();
    view.show();
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("%lld %lld %lld\n", static_cast<long long>(loaded), static_cast<long long>(first.ms),
                static_cast<long long>(view.historyAllArr().size()));
    return first.ms < 0 ? 1 : 0;
}
