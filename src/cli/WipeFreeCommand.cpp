// dravoni-cli wipe-free: the Wipe Free Space run from the command line, over
// the same engine as the window, recorded in the history the same way.
#include "cli/CliCommand.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/FreeSpaceWipe.h"
#include "core/diskwipe/WipeTarget.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/StorageWarning.h"
#include "core/history/DoDataBase.h"
#include "core/settings/SettingsFile.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Lives at file scope because a signal handler gets no argument through which a token could be
// passed; the running wipe is handed this same object.
CancelToken g_cancel;

// Requests cancellation and returns, so the run can still come back with a result that is reported
// and recorded.
void onInterrupt(int)
{
    g_cancel.cancel();
}

// Callers use constData() within the same full expression, because the temporary array is
// destroyed at its end and the pointer would dangle.
QByteArray text(const QString &s)
{
    return s.toUtf8();
}

// Each text finishes a sentence that starts with the volume as typed, such as "/mnt/usb is not
// mounted; nothing was written".
const char *refusalText(diskwipe::WipeTarget::Refusal r)
{
    using R = diskwipe::WipeTarget::Refusal;
    switch (r) {
    case R::None:
        return "";
    case R::UnknownVolume:
        return "is not a mounted volume on a device";
    case R::NotMounted:
        return "is not mounted";
    case R::SystemVolume:
        return "holds the system or your home folder, which this command does not wipe";
    case R::Ntfs:
        return "is an NTFS volume, whose free space cannot be wiped here";
    }
    return "";
}

// Returns 2 for wrong arguments, 1 for a refused volume, a wipe that did not succeed or a run that
// could not be recorded, and 0 otherwise.
int runWipeFree(const QStringList &args)
{
    // -1 means that no --standard was given, since 0 is a valid index; the configured standard
    // then applies.
    int standard = -1;
    QString volume;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option in last place has no value to take, fails the i + 1 test and ends in the
        // unexpected argument branch, so args[++i] stays in range.
        if (a == QLatin1String("--standard") && i + 1 < args.size()) {
            bool ok = false;
            standard = args[++i].toInt(&ok);
            if (!ok || standard < 0 || standard >= EraserStandards::kCount) {
                std::fprintf(stderr, "dravoni-cli wipe-free: --standard takes an index from 0 to %d\n",
                             EraserStandards::kCount - 1);
                return 2;
            }
        } else if (a == QLatin1String("--resources") && i + 1 < args.size()) {
            platform::setResourcesDir(args[++i]);
        } else if (a == QLatin1String("--volumes-root") && i + 1 < args.size()) {
            platform::setVolumesRoot(args[++i]);
        } else if (a.startsWith(QLatin1String("--")) || !volume.isNull()) {
            std::fprintf(stderr, "dravoni-cli wipe-free: unexpected argument '%s'\n", text(a).constData());
            return 2;
        } else {
            volume = a;
        }
    }
    if (volume.isNull()) {
        std::fprintf(stderr, "dravoni-cli wipe-free: name the volume (mount point, name or device node)\n");
        return 2;
    }
    const diskwipe::WipeTarget target =
        diskwipe::WipeTarget::resolve(volume, diskwipe::WipeTarget::Mode::FreeSpace);
    if (target.refusal != diskwipe::WipeTarget::Refusal::None) {
        std::fprintf(stderr, "dravoni-cli wipe-free: %s %s; nothing was written\n", text(volume).constData(),
                     refusalText(target.refusal));
        return 1;
    }

    // Count and name are picked by the same test, so the name printed and recorded belongs to the
    // passes requested.
    const int passes = standard >= 0 ? EraserStandards::passCountForIndex(standard)
                                     : EraserStandards::currentPassCount();
    const QString standardName =
        standard >= 0 ? EraserStandards::name(standard) : EraserStandards::currentName();
    std::printf("Wiping the free space of %s (%s) with %s\n", target.mountPoint.constData(),
                text(target.device).constData(), text(standardName).constData());
    // stdout is buffered when redirected, while the warning goes to stderr; flushing first keeps
    // the two in order.
    std::fflush(stdout);
    printStorageWarning(StorageWarning::text(StorageWarning::forPaths({QFile::decodeName(target.mountPoint)})));

    // Installed only now, so an interrupt during the argument and volume checks still has its
    // default effect.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const bool terminal = ::isatty(STDOUT_FILENO);
    QElapsedTimer clock;
    clock.start();
    // On a terminal each report returns to the line start and clears it, so one line is rewritten;
    // in a pipe or log each report gets its own line. Elapsed milliseconds are divided as
    // integers: 61500 becomes 61 seconds.
    auto line = [&](const diskwipe::FreeSpaceProgress &p) {
        const QString pass = p.passDone ? DiskWipeTexts::passDone(p.pass, p.passes)
                                        : DiskWipeTexts::passProgress(p.percent, p.pass, p.passes);
        const QByteArray out = text(pass + QLatin1String("  ") + DiskWipeTexts::elapsed(clock.elapsed() / 1000));
        if (terminal)
            std::printf("\r\033[K%s", out.constData());
        else
            std::printf("%s\n", out.constData());
        std::fflush(stdout);
    };

    diskwipe::FreeSpaceWipeRequest request;
    request.mountPoint = target.mountPoint;
    request.passes = passes;
    const diskwipe::FreeSpaceWipeResult result = diskwipe::FreeSpaceWipe::run(request, g_cancel, line);
    if (terminal)
        std::printf("\n");

    for (const diskwipe::PassReport &r : result.passReports) {
        std::printf("pass %d: %lld bytes written in %d files in %.2f s%s\n", r.pass, qlonglong(r.bytesWritten),
                    r.filesWritten, r.fillMs / 1000.0, r.deviceFull ? ", up to a full volume" : "");
        if (r.leftFree > 0)
            std::printf("pass %d: %lld bytes still counted free when the fill ended\n", r.pass, qlonglong(r.leftFree));
    }
    const bool ok = result.succeeded();
    if (ok) {
        std::printf("%s\n", text(DiskWipeTexts::freeSpaceDone()).constData());
    } else {
        std::fprintf(stderr, "dravoni-cli wipe-free: %s\n",
                     text(DiskWipeTexts::failureReason(result.outcome)).constData());
    }
    const QString note = DiskWipeTexts::unreachedNote(result.unreachedBytes, result.asSuperuser);
    if (!note.isEmpty())
        std::printf("%s\n", text(note).constData());
    std::fflush(stdout);

    // Written for failed and cancelled runs as well, with ok choosing the result text. If writing
    // fails, the exit code is 1 even after a completed wipe, and the settings flag below is not
    // set.
    const HistoryResult recorded = DoDataBase::returnDoDataBase().writeWipeVolumesOrFree(
        target.name, DiskWipeTexts::resultText(ok), true, standardName);
    if (!recorded.ok()) {
        std::fprintf(stderr, "dravoni-cli wipe-free: the run could not be recorded in the history: %s\n",
                     text(recorded.reason).constData());
        return 1;
    }
    SettingsFile::setWipeVolumeHistory(true);
    return ok ? 0 : 1;
}

// The initialiser's side effect is what counts: it puts the command in the table that main
// searches.
const bool registered = registerCliCommand(
    {"wipe-free",
     "  wipe-free VOLUME [--standard INDEX] [--resources DIR]\n"
     "               overwrite the free space of a mounted volume (mount point, name or device node)",
     runWipeFree});

} // namespace
