/*
 * Fake modules for the main window tests, which count or store the window's calls in public fields
 * that a test reads afterwards. Each creates its view together with itself, so a QApplication must
 * exist first.
 */
#pragma once

#include "ui/main/MainWindowController.h"
#include "ui/modules/WipeModule.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

// Stand-ins for the modules still to come, each a plain view that records what
// the window asks of it.
struct FakeWipeScreen : WipeModule {
    // The view may already be gone with a parent widget that owned it; the QPointer is then null
    // and the delete does nothing.
    ~FakeWipeScreen() override { delete view; }
    QWidget *moduleView() override { return view; }
    void getallVolumes() override { ++scans; }
    void changeFormatOrFreeSpaceView(int page) override { pages << page; }
    void endAppRemoveFolder() override
    {
        ++cleanups;
        // Notes whether the window was still open when cleanup was asked for; this works only if
        // the test has set window.
        if (window)
            windowOpenAtCleanup = window->isVisible();
    }
    QPointer<QWidget> view = new QWidget;
    int scans = 0;
    QList<int> pages;
    int cleanups = 0;
    QWidget *window = nullptr;
    bool windowOpenAtCleanup = false;
};

struct FakeDiskToolsScreen : VolumeModule {
    ~FakeDiskToolsScreen() override { delete view; }
    QWidget *moduleView() override { return view; }
    QList<Entry> navigationEntries() const override
    {
        return {{QStringLiteral("磁盘工具"), QStringLiteral("ic_repair"), true}};
    }
    void attachToHost(ModuleHost *h) override { host = h; }
    void getallVolumes() override { ++scans; }
    QPointer<QWidget> view = new QWidget;
    ModuleHost *host = nullptr;
    int scans = 0;
};

// A module with one entry and, when told so, a task that ends some time after
// it is asked to stop.
struct FakeModule : Module {
    FakeModule(QString title, QString icon) : entry{std::move(title), std::move(icon)} {}
    ~FakeModule() override { delete view; }
    QWidget *moduleView() override { return view; }
    QList<Entry> navigationEntries() const override { return {entry}; }
    bool hasRunningTask() const override { return running; }
    bool mayLeave() const override { return !running; }
    // Only stores the callback. The task counts as running, and mayLeave() stays false, until the
    // test calls finishStop().
    void stopRunningTask(std::function<void()> whenStopped) override
    {
        ++stopRequests;
        pendingStop = std::move(whenStopped);
    }
    void finishStop()
    {
        running = false;
        // The callback is taken out before it is called, so it runs once and may itself ask for
        // another stop.
        if (pendingStop)
            std::exchange(pendingStop, {})();
    }
    Entry entry;
    QPointer<QWidget> view = new QWidget;
    bool running = false;
    int stopRequests = 0;
    std::function<void()> pendingStop;
};
