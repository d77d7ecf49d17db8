#pragma once

#include <QList>
#include <QString>

#include <functional>

class ModuleHost;
class QWidget;

// One module of the main window as the shell sees it. A module registers
// itself once (MainWindowController::registerModule) and from then on the
// shell asks it, never an index, what to show and whether the user may go.
//
// A new screen plugs in with its own object and one line in
// MainWindowController::createModuleControllers:
//
//     class UninstallViewController : public QWidget, public Module {
//         QWidget *moduleView() override { return this; }
//         QList<Entry> navigationEntries() const override
//         { return {{QStringLiteral("软件卸载"), QStringLiteral("ic_uninstall")}}; }
//     };
//     registerModule(new UninstallViewController(this));
//
// The Disk tools and Wipe Disk screens start from VolumeModule and WipeModule,
// which already hold the rules for rescanning and for the two wipe entries.
class Module
{
public:
    // One navigation entry. The selected icon is the icon's name with "_sel".
    struct Entry {
        QString title;
        QString icon;
        // The entry begins a new group of the column (a gap above it).
        bool startsGroup = false;
    };

    virtual ~Module() = default;

    // The module's view; the shell sizes it to the module area and keeps it.
    virtual QWidget *moduleView() = 0;
    // The entries that lead to this module, top to bottom. Several entries
    // share the module's one area: switching among them never slides.
    virtual QList<Entry> navigationEntries() const = 0;
    // The window that hosts the module, given once at registration.
    virtual void attachToHost(ModuleHost *host) { (void)host; }
    // The user chose entry (an index into navigationEntries). alreadyInView:
    // the module was shown already, through another of its entries.
    virtual void moduleShown(int entry, bool alreadyInView)
    {
        (void)entry;
        (void)alreadyInView;
    }
    // False while the module must keep the screen (a run in progress).
    virtual bool mayLeave() const { return true; }

    // A long task whose end quitting would cut short (an erase, a wipe).
    virtual bool hasRunningTask() const { return false; }
    // Cancels that task; whenStopped runs once its end has been handled and
    // recorded, on the main thread. Runs at once when nothing is running.
    virtual void stopRunningTask(std::function<void()> whenStopped) { whenStopped(); }
    // The window closes or the program quits: remove what the module left
    // behind on volumes.
    virtual void windowClosing() {}
};
