#pragma once

#include "core/diskwipe/FreeSpaceWipeResult.h"

#include <QString>

// Every text the disk wipes show or record, made in one place.
namespace DiskWipeTexts {

// The end page of a cancelled wipe: its title, and its one note, which says
// what the cancel left (after a reformat the old files are gone from view
// but their bytes may remain where the fill did not reach).
QString cancelledTitle();
QString cancelledNote(bool reformatted);
// The success page's message of a free-space wipe and of a whole-volume wipe.
QString freeSpaceDone();
QString wholeVolumeDone();
// The end page's title of a wipe whose fill ran to the end but could not
// reach every free byte: it must not claim completion.
QString notAllReached(bool freeSpace);
// The end page's title of any other run that did not succeed.
QString failedTitle();
// The failure reason of an outcome; empty for Completed.
QString failureReason(diskwipe::FreeSpaceOutcome outcome);
// The same, told more exactly from the error behind it where that says why
// (a fill folder that is a link or another user's).
QString failureReason(diskwipe::FreeSpaceOutcome outcome, int error);
// The line that says how much of the free space the fill could not reach:
// for a desktop user the blocks the file system keeps for the superuser,
// for the superuser what the file system keeps for itself. Empty when the
// fill reached all of it.
QString unreachedNote(qint64 unreachedBytes, bool asSuperuser);
// The same, said in the confirmation before the run.
QString reservedBeforeRun(qint64 reservedBytes);
// What a whole-volume wipe of ext2/3/4 cannot reach: old inodes in inode
// tables the reformat leaves uninitialised, with the attribute values kept
// inside them.
QString oldInodesNote();
// The history's result texts.
QString resultText(bool succeeded);
// Why the fill of a reformatted volume could not start.
enum class RefindFailure {
    NoNewFileSystem, // the device showed no new file system in time
    NotMounted,      // the new file system could not be mounted
    Unreadable,      // mounted, but its top folder could not be opened
};
// The failure reason of a whole-volume wipe whose reformat succeeded but
// whose fill could not start: the old files are gone from view, and every
// byte of them is still on the device.
QString reformattedNotFilled(RefindFailure why);
// The failure reason of a whole-volume wipe whose reformat could not be started.
QString reformatNotStarted();
// The failure reason of a whole-volume wipe that could not shred what the
// reformat left on the volume.
QString leftoversRemain();
// The failure reason of a whole-volume wipe whose reformat failed, with what
// the disk utility said.
QString reformatFailed(const QString &toolReason);
// The failure reason of a whole-volume wipe whose device no longer holds
// the volume that was confirmed.
QString volumeChanged();
// What a free-space wipe of the system or home volume does to the programs
// that run meanwhile, for its confirmation.
QString fullDiskWarning();

} // namespace DiskWipeTexts
