// dravoni-bench-windowpaint RESOURCES_DIR [--bare]: the time from the start of
// main() until the main window has painted once, offscreen; with --bare the
// same for an empty Qt window of the same size, the floor any window pays.
// Prints "paint_ms".
#include "platform/Paths.h"
#include "ui/main/MainWindowController.h"

#include "FirstPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const bool bare = argc == 3 && std::strcmp(argv[2], "--bare") == 0;
    if (argc < 2 || (argc == 3 && !bare) || argc > 3) {
        std::fprintf(stderr, "usage: dravoni-bench-windowpaint RESOURCES_DIR [--bare]\n");
        return 2;
    }
    platform::setResourcesDir(QString::fromLocal8Bit(argv[1]));
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->setFixedSize(MainWindowController::kWidth, MainWindowController::kHeight);
    } else {
        window = std::make_unique<MainWindowController>();
    }
    FirstPaint first(clock);
    window->installEventFilter(&first);
    window->show();
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("%lld\n", static_cast<long long>(first.ms));
    return first.ms < 0 ? 1 : 0;
}
