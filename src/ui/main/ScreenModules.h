#pragma once

// The Disk tools and Wipe Disk screens are plain widgets that know nothing of
// the shell; these hand the shell's questions to them.

#include "ui/diskwipe/WipeDiskViewController.h"
// The Disk tools screen keeps its dialogs in QPointers, which need the
// dialogs' full types wherever the screen's header is read.
#include "ui/disktools/FirstAidOutputViewController.h"
#include "ui/disktools/FirstAidViewController.h"
#include "ui/disktools/FormatEndViewController.h"
#include "ui/disktools/MakeSureFormatViewController.h"
#include "ui/disktools/RepairDiskViewController.h"
#include "ui/modules/ModuleHost.h"
#include "ui/modules/WipeModule.h"

#include <utility>

class DiskToolsModule : public VolumeModule
{
public:
    explicit DiskToolsModule(RepairDiskViewController *screen) : m_screen(screen) {}

    QWidget *moduleView() override { return m_screen; }
    static QList<Entry> entries() { return {{QStringLiteral("磁盘工具"), QStringLiteral("ic_repair"), true}}; }
    QList<Entry> navigationEntries() const override { return entries(); }
    void getallVolumes() override { m_screen->moduleShown(); }
    bool hasRunningTask() const override { return m_screen->hasRunningTask(); }
    void stopRunningTask(std::function<void()> whenStopped) override
    {
        m_screen->stopRunningTask(std::move(whenStopped));
    }

private:
    RepairDiskViewController *m_screen;
};

class WipeDiskModule : public WipeModule
{
public:
    explicit WipeDiskModule(WipeDiskViewController *screen) : m_screen(screen) {}

    QWidget *moduleView() override { return m_screen; }
    void attachToHost(ModuleHost *host) override
    {
        m_screen->setNavigationLock([host](bool enabled) { host->canChangeType(enabled); });
        m_screen->setRunEndedReport(
            [host](const QString &what, const QString &outcome) { host->runEnded(what, outcome); });
    }
    void getallVolumes() override { m_screen->moduleShown(); }
    void changeFormatOrFreeSpaceView(int page) override { m_screen->changeFormatOrFreeSpaceView(page); }
    void endAppRemoveFolder() override { m_screen->endAppRemoveFolder(); }
    bool mayLeave() const override { return !m_screen->hasRunningTask(); }
    bool hasRunningTask() const override { return m_screen->hasRunningTask(); }
    void stopRunningTask(std::function<void()> whenStopped) override
    {
        m_screen->stopRunningTask(std::move(whenStopped));
    }

private:
    WipeDiskViewController *m_screen;
};
