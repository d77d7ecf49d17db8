#pragma once

#include <QList>
#include <QtGlobal>

// What a free-space wipe did, pass by pass. Only Completed means every pass
// wrote the free space it measured, up to the end of the device.
namespace diskwipe {

enum class FreeSpaceOutcome {
    Completed,         // every pass filled the free space and removed its fill folder
    Cancelled,         // stopped on request; the pass in progress was cut short and cleaned up
    FolderUnavailable, // the fill folder could not be made (or safely opened) at the top of the volume
    NoWritePermission, // a fill or tail file could not be created for lack of rights
    WriteFailed,       // a write or flush failed with an I/O error: the free space is not all overwritten
    VolumeUnavailable, // the path is not the mount point of a mounted file system (any more)
    Unreached, // every pass ran to a full device, yet unreachedBytes of the free space stayed out of the fill's reach
    VerifyFailed, // the last pass's fill, read back before its removal, was not what was written ("校验失败")
};

struct PassReport {
    int pass = 0;             // from 1
    qint64 bytesWritten = 0;  // fill and tail bytes this pass wrote, headers included
    int filesWritten = 0;     // fill and tail files created
    bool deviceFull = false;  // the fill ended on a full device
    int topUpFiles = 0;       // small files that took the blocks left after the device was first full
    int crumbFiles = 0;       // files of one block that took the last free blocks after the top-ups
    qint64 leftFree = 0;      // free bytes the file system still counted when the fill ended
    qint64 fillMs = 0;        // how long the writing took, flushes included
    qint64 bytesVerified = 0; // the last pass: bytes read back and found as written
    bool filled = false;      // the pass wrote the free space to its end, whatever its read-back found
};

struct FreeSpaceWipeResult {
    FreeSpaceOutcome outcome = FreeSpaceOutcome::Completed;
    int error = 0;             // the errno behind a failure, 0 when none
    qint64 measuredFree = 0;   // F: what each pass set out to write
    qint64 unreachedBytes = 0; // free space the fill could not reach (blocks kept for the superuser or the file system)
    bool asSuperuser = false;  // the fill ran with the superuser's rights
    int passes = 0;            // passes of the standard
    bool verified = false;     // the last pass's fill was read back and found as written
    QList<PassReport> passReports; // one per pass that started writing

    bool succeeded() const { return outcome == FreeSpaceOutcome::Completed; }
};

} // namespace diskwipe
