#pragma once

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileObj.h"
#include "core/erasure/StorageWarning.h"
#include "core/history/CertificateInfo.h"
#include "core/history/DoDataBase.h"
#include "core/jobs/Job.h"
#include "core/jobs/RunProgress.h"
#include "core/traces/DesktopTraces.h"
#include "platform/Services.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// How a whole File Eraser run ended.
enum class FileEraseRunOutcome {
    AllErased,  // every chosen entry was erased
    SomeFailed, // the run went to its end, some entries remain
    Cancelled,  // the user stopped it; the entries not finished remain
};

struct FileEraserProgress {
    JobProgress job;     // fraction of the bytes to write and read back (never falling), and the current path to show
    int itemCount = 0;   // files and folders the run works through
    int itemsDone = 0;   // files finished so far
    QString currentPath; // the file being overwritten, to show
    RunProgress run;     // the pass, the bytes and the time left, as every long run shows them
};

struct FileEraserReport {
    FileObjList entries;                 // the chosen entries in order, each failStr "擦除成功" or "擦除失败"
    QList<erasure::EntryResult> results; // what the engine did, one per entry
    QList<traces::EntryTraces> traces;   // what was done about the desktop's copies, one per entry
    FileEraseRunOutcome outcome = FileEraseRunOutcome::AllErased;
    bool permissionDenied = false;      // something was refused for lack of permission
    EraserStandards::Standard standard; // resolved once when the run started
    bool verify = true;                 // the last pass was read back
    QDateTime started;
    QDateTime ended;
    HistoryResult history; // Ok when the run is recorded with its results
    QString timeKey;       // the run's key in the history; empty when it was not recorded
    bool recorded() const { return history.ok(); }
};

// What the run's job hands back to the workflow on the main thread.
struct EraseJobResult {
    FileObjList entries;                 // the chosen entries, each failStr set from its outcome
    QList<erasure::EntryResult> results; // one per entry
    QList<traces::EntryTraces> traces;   // one per entry
    HistoryResult history;               // the record's state after the run
    QString timeKey;                     // the run's key in the history, once recorded
    bool begun = false;                  // the run was recorded before the first write
};

// The File Eraser's run, driven alike by the screen and by dravoni-cli: takes
// the chosen entries, records the run in the history before anything is
// written, erases them through the engine on a worker, then the copies the
// desktop made of them (core/traces), completes the record with what was
// done, sets the history marker and reports. An entry is "擦除成功" only when
// the engine reports it Erased and none of its traces remains. Main thread only.
class FileEraserWorkflow : public QObject
{
    Q_OBJECT

public:
    using Engine = std::function<QList<erasure::EntryResult>(const QList<QByteArray> &, const erasure::EraseOptions &,
                                                             const CancelToken &, const erasure::ProgressCallback &)>;
    struct Dependencies {
        platform::Services platform = platform::systemServices();
        Engine engine = erasure::eraseEntries;
    };

    explicit FileEraserWorkflow(QObject *parent = nullptr);
    explicit FileEraserWorkflow(Dependencies dependencies, QObject *parent = nullptr);
    ~FileEraserWorkflow() override;

    // The standard of the next run: the stored one unless one is chosen here.
    void useStandard(EraserStandards::StandardId id) { m_standard.choose(id); }
    EraserStandards::Standard standard() const { return m_standard.resolve(); }
    // Whether the next run reads back what it wrote: the stored "擦除后校验"
    // unless chosen here.
    void useVerify(bool on);
    bool verify() const;
    // Whether the next runs erase a file that no check can show to be free
    // of other writers (another user's file); off unless chosen, and then
    // such a file is refused before anything is written.
    void allowUnconfirmedWriters(bool on) { m_unconfirmedWriters = on; }

    // The storage warnings shown before the next run (storageWarnings()),
    // which its report lists; without them the run looks them up itself.
    void useStorageWarnings(const QList<StorageWarning> &warnings);
    // Who stands behind the next run for its report: the stored "证书信息"
    // unless set here.
    void useCertificateInfo(const CertificateInfo &info);

    // Starts a run over entries (the selected entries of the list, in order).
    // trash: the older copies in the trash the user chose to erase with them
    // (as traces::DesktopTraces::trashCopies() found them); copies found but
    // not chosen stay, and the report says where. False when a run is going
    // on or there is nothing to erase.
    bool start(const FileObjList &entries, const QList<traces::TrashCopy> &trash = {});
    // The trash copies of entries, for the confirmation to offer. Reads the
    // disk; call it on a worker when the entries may be large folders.
    static QList<traces::TrashCopy> trashCopiesOf(const FileObjList &entries);
    // Whether an entry is erased: the engine erased it and no trace of it remains.
    static bool entryErased(const erasure::EntryResult &result, const traces::EntryTraces &traces);
    // Asks the run to stop within one chunk; it still ends with finished().
    void cancel();
    bool isRunning() const;
    bool isCancelling() const { return m_cancelled; }
    const FileEraserReport &lastReport() const { return m_report; }

    // The paragraphs to show before erasing entries when their storage may keep
    // the old bytes past an overwrite (copy-on-write, shared blocks, flash);
    // empty when nothing stands in the way.
    static QString storageWarning(const FileObjList &entries);
    static QList<StorageWarning> storageWarnings(const FileObjList &entries);
    // The entries of a run that were refused, wholly or in part, because no
    // check could rule out another program writing them (another user's
    // files): what "仍然擦除" offers to erase again with that allowed.
    static FileObjList refusedForUnknownWriter(const FileEraserReport &report);
    // The history button's marker: "WipeFileHistory" in the settings file.
    static bool hasUnseenHistory();
    static void markHistorySeen();

Q_SIGNALS:
    void progress(const FileEraserProgress &progress);
    void finished(const FileEraserReport &report);

private:
    class EraseJob;
    void jobFinished(const EraseJobResult &result);

    Dependencies m_deps;
    EraserStandards::StandardChoice m_standard;
    int m_verify = -1; // -1: the stored setting
    std::optional<QList<StorageWarning>> m_warnings;
    std::optional<CertificateInfo> m_certificate;
    bool m_unconfirmedWriters = false;
    QPointer<EraseJob> m_job;
    bool m_cancelled = false;
    FileEraserReport m_report;
};
