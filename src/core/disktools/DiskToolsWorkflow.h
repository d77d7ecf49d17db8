#pragma once

#include "core/jobs/Job.h"
#include "core/volumes/VolumeObj.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

enum class DiskOperation { Mount, Unmount, Eject, Rename, Format, Verify, Repair };

// What one disk operation did, read from the disk utility's exit status and
// what it printed; never assumed.
struct DiskToolReport {
    DiskOperation operation = DiskOperation::Mount;
    bool succeeded = false;
    QString volumeName; // the volume as it was chosen
    QString device;     // the device node the tool was given
    QString newName;    // rename and format: the name asked for
    QString type;       // format: the type asked for
    // Format: the new file system was made (the old data is gone), whether
    // or not mounting it again worked.
    bool erased = false;
    int exitCode = -1;
    QString output; // what the tool printed
    QString error;  // what it printed on standard error, or why it did not run
};

// The Disk tools' operations, driven alike by the screen and by dravoni-cli:
// the rescan with its one-second throttle, and mount, unmount, eject, rename,
// format and first aid, each run of the disk utility on a worker. Every
// operation names the volume by its device node, so a second volume with the
// same name or a copied UUID is never the one acted on. Main thread only.
class DiskToolsWorkflow : public QObject
{
    Q_OBJECT

public:
    using Enumerate = std::function<std::optional<QList<VolumeObj>>()>;
    struct Dependencies {
        Enumerate enumerate; // empty: the Disk tools enumeration
    };

    explicit DiskToolsWorkflow(QObject *parent = nullptr);
    explicit DiskToolsWorkflow(Dependencies dependencies, QObject *parent = nullptr);
    ~DiskToolsWorkflow() override;

    // Starts a rescan; false when one runs or one started less than a second ago.
    // Safe to call from any thread.
    bool rescan();
    bool isScanning() const;

    // Each starts the operation on a worker; false when the volume gives it
    // nothing to act on or another operation runs.
    bool mount(const VolumeObj &v);
    bool unmount(const VolumeObj &v);
    bool eject(const VolumeObj &v);
    // name: already through the rename rule.
    bool rename(const VolumeObj &v, const QString &name);
    // name and type: already through the format rule.
    bool format(const VolumeObj &v, const QString &name, const QString &type);
    bool firstAid(const VolumeObj &v, bool repair);

    bool isOperationRunning() const;
    const DiskToolReport &lastReport() const { return m_report; }

    // The node an operation gives the disk utility: the device node, or one
    // made from the kernel name; empty when the volume has neither.
    static QString deviceOf(const VolumeObj &v);

    // A sentence for the user about a report, in the screen's language.
    static QString reportText(const DiskToolReport &r);

Q_SIGNALS:
    void scanStarted();
    // listed: false when the disk utility gave no listing.
    void volumesScanned(const QList<VolumeObj> &volumes, bool listed);
    // One chunk of first-aid output with the progress it brings (0..99).
    void firstAidOutput(const QString &chunk, int progress);
    void operationFinished(const DiskToolReport &report);

private:
    struct OutputChunk;
    class ToolJob;
    class ScanJob;
    bool startJob(DiskToolReport base, std::function<void(DiskToolReport &, ToolJob &)> work);
    void scanOnWorker();

    Dependencies m_deps;
    QPointer<ToolJob> m_job;
    QPointer<ScanJob> m_scan;
    DiskToolReport m_report;
};

Q_DECLARE_METATYPE(DiskToolReport)
