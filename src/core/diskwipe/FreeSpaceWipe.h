#pragma once

#include "core/diskwipe/FreeSpaceWipeResult.h"
#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>

#include <functional>

// The free-space wipe: overwrites the free space of one mounted volume by
// filling it with files in the hidden folder ".QXFL" (at its top, or in a
// folder on it the user may write: FillPlace) and removing them again, once per pass, without touching anything else on
// the volume.
//
// What it reaches: every block the file system hands out for file data. As the
// superuser that includes the blocks ext2/3/4 keep for root, and on ext4 also
// the clusters it keeps for its own use, whose reserve is lowered for the
// length of each fill; after the fill first meets the full device, top-up
// files take the stray blocks the allocator passed over, and files of one
// block the last ones it hands only to small files. As a desktop user the
// blocks kept for root stay out of reach: a run that left any free byte
// unwritten ends Unreached with the amount (unreachedBytes), never Completed.
// The journal, inode tables and directory blocks are not free space and are
// not written (in ext4's default data mode the journal holds no file content);
// a copy-on-write or flash medium may keep old copies of data outside any
// file system's view, which no fill can reach. Verification reads back the
// last pass's fill files, so it proves what the file system handed out was
// written; it cannot see past the file system either.
namespace diskwipe {

struct FreeSpaceWipeRequest {
    QByteArray mountPoint; // the volume's mount point, in the system's bytes
    // Every pass of the standard, in its order: the fill files' bodies and
    // the tails carry the pass's bytes.
    EraserStandards::Standard standard = EraserStandards::Standard::hmgIs5();
    // After the last pass, its fill files are read back past the page cache
    // and compared with what was written before they are removed.
    bool verify = true;
    qint64 freeBytes = -1;            // the free size to fill each pass; -1: measured at the start
    bool measureAgainstTotal = false; // the fill phase of a whole-volume wipe: 0 % is an empty volume
};

struct FreeSpaceProgress {
    int pass = 0; // from 1
    int passes = 0;
    double percent = 0;    // of the pass, from the file system's free size
    bool passDone = false; // the pass is finished: its fill is on the disk and removed again
    qint64 passBytes = 0;  // what each pass sets out to write: the free space measured at the start
    qint64 written = 0;    // what this pass has written so far
    bool verify = false;   // the run reads its last pass back
    bool verifying = false;
    qint64 verified = 0; // of the last pass, read back so far
};

class FreeSpaceWipe
{
public:
    using ProgressCallback = std::function<void(const FreeSpaceProgress &)>;

    // Delays of the run, nominal milliseconds scaled by Timing.
    static constexpr int kSampleIntervalMs = 250; // progress reports while a pass writes or is read back
    // After a pass's folder is gone, before its report: the longest wait for
    // the file system to give its blocks back, looked at every kSettlePollMs.
    static constexpr int kSettleMs = 1000;
    static constexpr int kSettlePollMs = 20;
    static constexpr int kCompletionDelayMs = 2000; // for the caller: last pass report to end page

    // Runs every pass, blocking; call it on a worker. progress is called on
    // that worker: a report every kSampleIntervalMs while a pass writes and
    // while the last one is read back, and once when each is done. A cancel takes effect within one 4 MiB chunk; the
    // pass in progress then removes what it wrote and no later pass writes.
    static FreeSpaceWipeResult run(const FreeSpaceWipeRequest &request, const CancelToken &cancel,
                                   const ProgressCallback &progress = {});

    // For tests: called on the worker after every chunk with the pass, the
    // file's number and the bytes it holds; and before a pass removes its
    // folder, with the folder's descriptor.
    static void setChunkHook(std::function<void(int pass, qint64 fileNumber, qint64 fileBytes)> hook);
    static void setBeforeRemoveHook(std::function<void(int pass, int folderFd)> hook);
};

} // namespace diskwipe
