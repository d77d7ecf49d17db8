#pragma once

#include "core/jobs/Job.h"
#include "core/uninstall/AMAppItem.h"
#include "core/uninstall/RemovalExecutor.h"
#include "platform/UninstallProfile.h"

#include <QObject>
#include <QPointer>

// The uninstaller's runs, driven by the screen: the catalogue scan of one or
// more kinds, the related files of the items the user picked, and their
// removal. Each run is a job on a worker; what it finds or does comes back on
// the main thread as signals. One run of each sort at a time. Main thread only.
class UninstallWorkflow : public QObject
{
    Q_OBJECT

public:
    struct Dependencies {
        platform::UninstallProfile profile = platform::uninstallProfile();
        // Its entry folders default to the profile's, Snap's exports too.
        RemovalExecutor::Options removal = {RemovalExecutor::defaultHelperProgram(), {}};
    };

    explicit UninstallWorkflow(QObject *parent = nullptr);
    explicit UninstallWorkflow(Dependencies dependencies, QObject *parent = nullptr);
    ~UninstallWorkflow() override;

    const platform::UninstallProfile &profile() const { return m_deps.profile; }

    // Scans the kinds in order; itemFound once per item as it is found, then
    // scanFinished once per kind with all of its items. False while a scan runs.
    bool startScan(const QList<AppKind> &kinds);
    bool isScanning() const;

    // The bytes that removing item as the confirmation offers it frees (the
    // elements ticked at first), measured on a worker; sizeMeasured carries
    // the item's path back.
    void measure(const AMAppItem &item);

    // One group per item, in order: the item itself, then its related files.
    // False while a search runs or when items is empty.
    bool startRelatedFiles(const QList<AMAppItem> &items);
    bool isGatheringRelatedFiles() const;

    // Removes what the user confirmed, each application before its data.
    // False while a removal runs or when there is nothing to remove.
    bool startRemoval(const RemovalPlan &plan);
    bool isRemoving() const;
    const RemovalSummary &lastSummary() const { return m_summary; }

    bool isBusy() const { return isScanning() || isGatheringRelatedFiles() || isRemoving(); }
    // Asks every run to stop; each still ends with its finished signal.
    void cancel();

Q_SIGNALS:
    void itemFound(const AMAppItem &item);
    void scanFinished(AppKind kind, const QList<AMAppItem> &items, bool cancelled);
    void sizeMeasured(AppKind kind, const QByteArray &path, quint64 bytes);
    void relatedFilesFound(const QList<QList<AMAppItem>> &groups, bool cancelled);
    void removalProgress(const RemovalProgress &progress, const ItemRemoval &removal);
    void removalFinished(const RemovalSummary &summary);

private:
    class ScanJob;
    class RelatedFilesJob;
    class RemovalJob;

    Dependencies m_deps;
    QPointer<ScanJob> m_scan;
    QPointer<RelatedFilesJob> m_related;
    QPointer<RemovalJob> m_removal;
    RemovalSummary m_summary;
};
