#include "cli/EraseKeys.h"

namespace EraseKeys {

QString outcome(erasure::EntryOutcome outcome)
{
    using O = erasure::EntryOutcome;
    switch (outcome) {
    case O::Erased: return QStringLiteral("erased");
    case O::Cancelled: return QStringLiteral("cancelled");
    case O::Vanished: return QStringLiteral("vanished");
    case O::PermissionDenied: return QStringLiteral("permission-denied");
    case O::ReadOnlyFileSystem: return QStringLiteral("read-only-file-system");
    case O::NameTooLong: return QStringLiteral("name-too-long");
    case O::NotRegularFile: return QStringLiteral("not-regular-file");
    case O::OtherNamesKept: return QStringLiteral("other-names-kept");
    case O::MountPointLeft: return QStringLiteral("mount-point-left");
    case O::Incomplete: return QStringLiteral("incomplete");
    case O::WriteFailed: return QStringLiteral("write-failed");
    case O::VerifyFailed: return QStringLiteral("verify-failed");
    case O::MountPointEmptied: return QStringLiteral("mount-point-emptied");
    case O::OpenForWriting: return QStringLiteral("open-for-writing");
    case O::LowerLayerKept: return QStringLiteral("lower-layer-kept");
    case O::WriterUnknown: return QStringLiteral("writer-unknown");
    case O::FolderLeft: return QStringLiteral("folder-left");
    case O::OverwrittenReplaced: return QStringLiteral("overwritten-replaced");
    }
    return QStringLiteral("unknown");
}

} // namespace EraseKeys
