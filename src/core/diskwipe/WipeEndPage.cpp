#include "core/diskwipe/WipeEndPage.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/FreeSpaceSampler.h"
#include "core/erasure/EraseTexts.h"
#include "core/settings/SizeText.h"

#include <QFile>
#include <QStorageInfo>

namespace diskwipe {

EndPage endPageOf(const WipeDiskReport &report)
{
    const bool freeSpace = report.mode == WipeMode::FreeSpace;
    EndPage page;
    switch (report.outcome) {
    case WipeDiskOutcome::Succeeded:
        if (report.unreachedNote.isEmpty()) {
            page.state = EndState::Done;
            page.title = QStringLiteral("擦除完成");
            page.message = freeSpace ? DiskWipeTexts::freeSpaceDone() : DiskWipeTexts::wholeVolumeDone();
        } else {
            // What the caveat says may still be readable: no claim that all
            // of it was erased stands above it.
            page.state = EndState::Warning;
            page.title = freeSpace ? QStringLiteral("剩余空间已覆盖，但请注意")
                                   : QStringLiteral("磁盘已擦除，但请注意");
            page.message = report.unreachedNote;
        }
        break;
    case WipeDiskOutcome::Incomplete:
        page.state = EndState::Warning;
        page.title = DiskWipeTexts::notAllReached(freeSpace);
        page.message = report.failureReason;
        break;
    case WipeDiskOutcome::Cancelled:
        page.state = EndState::Cancelled;
        page.title = DiskWipeTexts::cancelledTitle();
        page.message = DiskWipeTexts::cancelledNote(!freeSpace && report.reformatted);
        break;
    case WipeDiskOutcome::Failed:
        page.state = EndState::Failed;
        page.title = DiskWipeTexts::failedTitle();
        page.message = report.failureReason;
        break;
    }
    if (page.state == EndState::Failed && !report.unreachedNote.isEmpty())
        page.note = report.unreachedNote;
    // A run that overwrote to its end says what kind of sanitization that was.
    if (page.state == EndState::Done || page.state == EndState::Warning)
        page.note = EraseTexts::clearLevelNote();
    return page;
}

QString reservedNotice(const QByteArray &mountPoint)
{
    if (FreeSpaceSampler::processReachesReserved())
        return QString();
    const QStorageInfo storage(QFile::decodeName(mountPoint));
    if (!storage.isValid() || !storage.isReady())
        return QString();
    const qint64 reserved = storage.bytesFree() - storage.bytesAvailable();
    if (reserved <= 0)
        return QString();
    return DiskWipeTexts::reservedBeforeRun(reserved);
}

} // namespace diskwipe
