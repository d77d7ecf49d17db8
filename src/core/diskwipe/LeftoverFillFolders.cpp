#include "core/diskwipe/LeftoverFillFolders.h"

#include "core/diskwipe/FillFolder.h"
#include "core/diskwipe/FillPlace.h"
#include "core/diskwipe/ReserveLowering.h"
#include "core/diskwipe/VolumeRoot.h"
#include "core/log/Log.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QSet>

#include <cerrno>

namespace diskwipe {

namespace {

enum class Found { Nothing, Removed, Kept };

Found removeFolderOf(const QByteArray &mountPoint)
{
    const VolumeRoot root = VolumeRoot::open(mountPoint);
    if (!root.isValid())
        return Found::Nothing;
    Found found = Found::Nothing;
    // A fill lives at the volume's top or, for a user who may not write
    // there, in the home or a shared folder on it.
    const std::vector<FillPlace> places = FillPlace::all(root);
    for (std::size_t i = 0; i < places.size(); ++i) {
        int error = 0;
        FillFolder folder = FillFolder::openExisting(root, places[i], &error);
        if (!folder.isValid()) {
            // In a shared folder another user's fill folder is theirs to
            // clean up, not one of ours kept.
            const bool othersInShared = i > 0 && error == FillFolder::kOwnedByOtherUser;
            if (error != ENOENT && !othersInShared)
                found = Found::Kept;
            continue;
        }
        // Only a run that was killed leaves its folder; it may have left the
        // file system's own reserve lowered too.
        ReserveLowering::restoreAfterKilledRun(root.device(), root.fd());
        const QByteArray path = folder.path();
        if (!folder.removeAll()) {
            found = Found::Kept;
            continue;
        }
        Log::write(QStringLiteral("Removed fill folder left at %1").arg(QString::fromLocal8Bit(path)));
        if (found == Found::Nothing)
            found = Found::Removed;
    }
    return found;
}

} // namespace

bool LeftoverFillFolders::removeAt(const QByteArray &mountPoint)
{
    return removeFolderOf(mountPoint) != Found::Kept;
}

QList<QByteArray> LeftoverFillFolders::endAppRemoveFolder()
{
    QList<QByteArray> removed;
    QSet<QString> seen;
    for (const platform::MountEntry &e : platform::mountTable()) {
        // Only volumes on a device can hold a fill of ours; pseudo file
        // systems are not even looked at.
        if (!e.source.startsWith(QLatin1String("/dev/")) || seen.contains(e.mountPoint))
            continue;
        seen.insert(e.mountPoint);
        const QByteArray mountPoint = QFile::encodeName(e.mountPoint);
        if (removeFolderOf(mountPoint) == Found::Removed)
            removed << mountPoint;
    }
    return removed;
}

} // namespace diskwipe
