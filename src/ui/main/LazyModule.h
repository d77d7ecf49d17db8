#pragma once

#include "ui/modules/Module.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// A module whose screen is made the first time it is shown: a window that
// starts on the File Eraser builds none of the other screens (their widgets,
// images, workflows and scans) before it first paints. Until then the module
// has its navigation entries and an empty view in its area, runs no task and
// may always be left; the window's questions go to the screen once it exists.
class LazyModule : public Module
{
public:
    // What a factory made: a screen that is its own module (owned by its
    // parent widget), or the module object the window owns apart from the
    // screen (the shell's adapter of a plain-widget screen).
    struct Made {
        Module *module = nullptr;
        std::unique_ptr<Module> owned;
    };
    // make receives the widget the screen goes into. unmadeClosing runs
    // instead of the screen's windowClosing() when it was never made.
    LazyModule(QList<Entry> entries, std::function<Made(QWidget *parent)> make,
               std::function<void()> unmadeClosing = {});
    ~LazyModule() override;

    // The screen, made now if it was not yet.
    Module *screen();
    bool isMade() const { return m_screen != nullptr; }

    QWidget *moduleView() override { return m_holder; }
    QList<Entry> navigationEntries() const override { return m_entries; }
    void attachToHost(ModuleHost *host) override;
    void moduleShown(int entry, bool alreadyInView) override;
    bool mayLeave() const override;
    bool hasRunningTask() const override;
    void stopRunningTask(std::function<void()> whenStopped) override;
    void windowClosing() override;

private:
    const QList<Entry> m_entries;
    std::function<Made(QWidget *)> m_make;
    std::function<void()> m_unmadeClosing;
    // The module's view for the window: the screen fills it once made.
    QPointer<QWidget> m_holder;
    ModuleHost *m_host = nullptr;
    Module *m_screen = nullptr;
    std::unique_ptr<Module> m_owned;
};
