/*
 * Turns the engine's outcomes, standards and progress into the fixed English words and JSON fields
 * that scripts parse. Each function builds a new value from its argument alone, so they share no
 * state and need no order of calls. A progress value that is not known is left out, so a reader
 * has to test whether its key is there.
 */
#include "cli/EraseKeys.h"

namespace EraseKeys {

QString outcome(erasure::EntryOutcome outcome)
{
    using O = erasure::EntryOutcome;
    // There is no default label, so a compiler that checks switches can point out an enumerator
    // without a word. A value outside the enum ends at "unknown" below.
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

QJsonObject standard(const EraserStandards::Standard &standard)
{
    return {{QStringLiteral("index"), standard.index()},
            {QStringLiteral("name"), standard.name},
            {QStringLiteral("passes"), standard.passCount()}};
}

QJsonObject progress(const RunProgress &p)
{
    QJsonObject o{{QStringLiteral("fraction"), p.fraction}, {QStringLiteral("verifying"), p.verifying}};
    if (p.pass > 0)
        o.insert(QStringLiteral("pass"), p.pass);
    if (p.passes > 0)
        o.insert(QStringLiteral("passes"), p.passes);
    // Shares of a whole whose size is not known are no byte counts.
    if (p.bytesKnown && p.bytesTotal > 0) {
        // A double holds whole numbers exactly up to 2^53, far more bytes than a single disk has.
        o.insert(QStringLiteral("bytes"), double(p.bytesDone));
        o.insert(QStringLiteral("total"), double(p.bytesTotal));
    }
    // Zero is a real estimate and is sent; a negative value means there is none yet.
    if (p.secondsLeft >= 0)
        o.insert(QStringLiteral("eta"), double(p.secondsLeft));
    return o;
}

} // namespace EraseKeys
