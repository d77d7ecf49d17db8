#pragma once

#include "core/diskwipe/FreeSpaceWipe.h"
#include "core/diskwipe/VolumeRefind.h"
#include "core/diskwipe/WipeRunProgress.h"
#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/erasure/StorageWarning.h"
#include "core/history/CertificateInfo.h"
#include "core/history/DoDataBase.h"
#include "core/jobs/Job.h"
#include "core/tools/ToolRun.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The two wipes of the Wipe Disk module, driven alike by the screen and by
// dravoni-cli: a free-space wipe of a mounted volume, and a whole-volume wipe
// (reformat, find the volume again on its own device, shred what the reformat
// left at its top, fill the free space). Both end with a history record
// "WipeVolume" under the standard carried out and set the history marker.
// A run is a success only when everything it set out to overwrite was
// overwritten. Main thread only.
//
// What a whole-volume wipe reaches on ext2/3/4: the reformat (mkfs through
// UDisks2) writes new superblocks, group descriptors, bitmaps, a zeroed
// journal and the root and lost+found folders; old directory blocks, file
// contents, extent blocks and the old journal's place in the data area are
// free blocks afterwards and the fill overwrites them (as the superuser also
// the blocks kept for root; otherwise the end page says how much was left).
// Old inode tables that mkfs initialises lazily may keep old inodes (sizes,
// times, block numbers; no names and, without inline data, no contents), and
// with them the values of extended attributes kept inside those inodes.
// On a device that discards, mkfs discards the whole device first. Spare
// sectors of a drive's firmware and flash translation layers are outside any
// file system's view and no wipe of a volume reaches them.
namespace diskwipe {

enum class WipeMode { FreeSpace, WholeVolume };

// The volume a run works on, as the table or WipeTarget::resolve gives it.
struct WipeVolume {
    QString name;          // as the table shows it and the history records it
    QString type;          // the file system's name as the list shows it ("ext4", "NTFS", ...)
    QString device;        // "/dev/sdb1"
    QByteArray mountPoint; // where it is mounted now
    QString uuid;          // the file system's identity as listed; empty when unknown
    QString objectPath;    // the disk service's identity of the device; empty when unknown
};

enum class WipeStage {
    Reformat,       // the disk utility makes an empty file system; not cancellable
    FindVolume,     // waiting for the new file system on the same device, and mounting it; cancellable
    ShredLeftovers, // what the reformat left at the top, one pass each
    Fill,           // the free-space passes
};

struct WipeDiskProgress {
    WipeStage stage = WipeStage::Fill;
    int step = 1;             // of the step indicator: 1 prepare/reformat, 2 fill, 3 done
    bool cancellable = false; // the cancel button may be offered
    FreeSpaceProgress fill;   // while filling: the pass in hand
    RunProgress run;          // while filling: the whole fill over all passes and its read-back, and the time left
};

// Incomplete: the fill ran to the end, but some free bytes stayed out of its
// reach (failureReason says how many and why); recorded as a failure.
enum class WipeDiskOutcome { Succeeded, Failed, Cancelled, Incomplete };

struct WipeDiskReport {
    WipeMode mode = WipeMode::FreeSpace;
    WipeDiskOutcome outcome = WipeDiskOutcome::Failed;
    QString failureReason; // empty on success
    QString unreachedNote; // what the fill could not reach, for the end page; may be empty
    QString recordedName;  // the volume name the history holds
    bool reformatStarted = false;
    bool reformatted = false;              // the new file system was made: the old files are gone from view
    ToolResult reformat;                   // the disk utility's run (whole volume)
    QList<erasure::EntryResult> leftovers; // what the reformat left and was shredded
    FreeSpaceWipeResult fill;              // the fill phase, when it ran
    EraserStandards::Standard standard;    // resolved once when the run started
    bool verify = true;
    HistoryResult history;
    QString timeKey; // the run's key in the history; empty when it was not recorded
    bool succeeded() const { return outcome == WipeDiskOutcome::Succeeded; }
    bool recorded() const { return history.ok(); }
};

class WipeDiskWorkflow : public QObject
{
    Q_OBJECT

public:
    // The seams of a run: the system's by default, fakes in tests where the
    // machine cannot provide a reformat.
    struct Dependencies {
        // Runs the disk utility with arguments, handing its output over in chunks.
        std::function<ToolResult(const QStringList &arguments, const ToolRun::ChunkHandler &onChunk)> reformat;
        // How the volume is found again on its device after a reformat.
        VolumeRefind::Seams refind;
        // Shreds the named entries of the new file system's top folder.
        std::function<QList<erasure::EntryResult>(const QByteArray &mountPoint, const QList<QByteArray> &entries,
                                                  const CancelToken &, const erasure::ProgressCallback &)>
            shred;
        // Fills the free space (FreeSpaceWipe::run).
        std::function<FreeSpaceWipeResult(const FreeSpaceWipeRequest &, const CancelToken &,
                                          const FreeSpaceWipe::ProgressCallback &)>
            fill;
        // The identity (UUID) of the file system on device now; empty when
        // none can be read. Empty function: not checked.
        std::function<QString(const QString &device)> identify;
        // Whether what is mounted on top at mountPoint comes from device.
        // Empty function: not checked.
        std::function<bool(const QByteArray &mountPoint, const QString &device)> mountedFrom;
        bool record = true; // write the history record and set its marker
    };
    static Dependencies systemDependencies();

    explicit WipeDiskWorkflow(QObject *parent = nullptr);
    explicit WipeDiskWorkflow(Dependencies dependencies, QObject *parent = nullptr);
    ~WipeDiskWorkflow() override;

    // The standard of the next run: the stored one unless one is chosen here.
    void useStandard(EraserStandards::StandardId id) { m_standard.choose(id); }
    EraserStandards::Standard standard() const { return m_standard.resolve(); }
    // Whether the fill of the next run is read back after its last pass: the
    // stored "擦除后校验" unless chosen here.
    void useVerify(bool on);
    bool verify() const;

    // The storage warnings shown before the next run, which its report
    // lists; without them the run looks them up itself.
    void useStorageWarnings(const QList<StorageWarning> &warnings);
    // Who stands behind the next run for its report: the stored "证书信息"
    // unless set here.
    void useCertificateInfo(const CertificateInfo &info);

    // Starts a run. False when one is going on, the volume has no mount
    // point (free space) or no device (whole volume), or what is mounted at
    // the mount point now comes from another device.
    bool start(WipeMode mode, const WipeVolume &volume);
    // Asks the run to stop. Taken up once the reformat has ended (the disk
    // utility is not cut off half way), then within one chunk.
    void cancel();
    bool isRunning() const;
    bool isCancelling() const { return m_cancelled; }
    WipeMode mode() const { return m_mode; }
    const WipeVolume &volume() const { return m_volume; }
    const WipeDiskReport &lastReport() const { return m_report; }

    // Where the volume keeps copies that no fill reaches (copy-on-write file
    // systems, flash): the text for the confirmation, empty when none.
    // purgeOffered: the confirmation offers the device's own purge, which
    // is then the advice for flash.
    static QString storageWarning(const QByteArray &mountPoint, bool purgeOffered = false);
    static QList<StorageWarning> storageWarnings(const QByteArray &mountPoint);
    // The history button's marker: "WipeVolumeHistory" in the settings file.
    static bool hasUnseenHistory();
    static void markHistorySeen();

    // The device a mount entry came from, with /dev links resolved.
    static QString canonicalDevice(const QString &device);

Q_SIGNALS:
    void progress(const WipeDiskProgress &progress);
    // The disk utility said "Mounting disk", or the refind mounted the new
    // file system: the volume list should be scanned again. It must not
    // change the running volume.
    void rescanRequested();
    void finished(const WipeDiskReport &report);

private:
    struct WipeJobReport;
    class WipeJob;
    void jobFinished(const WipeDiskReport &report);

    Dependencies m_deps;
    EraserStandards::StandardChoice m_standard;
    int m_verify = -1; // -1: the stored setting
    std::optional<QList<StorageWarning>> m_warnings;
    std::optional<CertificateInfo> m_certificate;
    WipeMode m_mode = WipeMode::FreeSpace;
    WipeVolume m_volume;
    QPointer<WipeJob> m_job;
    bool m_cancelled = false;
    WipeDiskReport m_report;
};

} // namespace diskwipe

Q_DECLARE_METATYPE(diskwipe::WipeDiskProgress)
Q_DECLARE_METATYPE(diskwipe::WipeDiskReport)
