#include "core/diskwipe/FreeSpaceWipe.h"

#include "core/diskwipe/CancellableWait.h"
#include "core/diskwipe/FillFolder.h"
#include "core/diskwipe/FillPlace.h"
#include "core/diskwipe/FillPlan.h"
#include "core/diskwipe/FillWriter.h"
#include "core/diskwipe/FreeSpaceSampler.h"
#include "core/diskwipe/ReserveLowering.h"
#include "core/diskwipe/VolumeRoot.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/RandomStream.h"
#include "core/erasure/ReadBack.h"
#include "core/erasure/ScopedFd.h"
#include "core/log/Log.h"

#include <QElapsedTimer>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace diskwipe {

namespace {

QMutex g_hookMutex;
std::function<void(int, qint64, qint64)> g_chunkHook;
std::function<void(int, int)> g_beforeRemoveHook;

// Top-up files after the fill met the full device; each takes what the one
// before could not, and the first that gets nothing ends them.
constexpr qint64 kMaxTopUps = 16;
// Files of one block each after the top-ups, beyond what the file system
// still counts as free: a bound, in case a file system keeps counting a
// block it will not hand out.
constexpr qint64 kExtraCrumbs = 16;
// Free space that reads the same this many looks in a row has settled.
constexpr int kSettleSteadyPolls = 3;

FreeSpaceOutcome outcomeOfOpenFailure(int e)
{
    return e == EACCES || e == EPERM ? FreeSpaceOutcome::NoWritePermission : FreeSpaceOutcome::WriteFailed;
}

// What one file of the last pass holds, to read it back against.
struct WrittenFile {
    qint64 number = 0;
    bool tail = false;
    bool crumb = false;   // one block of the pass's bytes, no header
    qint64 tailBytes = 0; // what the tail was to hold: where its pass bytes end and the '0's begin
    qint64 written = 0;
    QByteArray header;
};

// One pass: the fill files and the tail into an open folder.
class PassWriter
{
public:
    // report(percent, verifying): the pass's share by the file system's free size.
    using Report = std::function<void(std::optional<double> percent, bool verifying)>;
    PassWriter(int pass, const EraserStandards::Pass &bytes, bool keepForVerify, const FillPlan &plan,
               const FillFolder &folder, FillWriter &writer, FreeSpaceSampler &sampler, const CancelToken &cancel,
               const Report &report)
        : m_pass(pass)
        , m_bytes(bytes)
        , m_stream(bytes.random ? std::make_unique<erasure::RandomStream>() : nullptr)
        , m_keep(keepForVerify)
        , m_plan(plan)
        , m_folder(folder)
        , m_writer(writer)
        , m_sampler(sampler)
        , m_cancel(cancel)
        , m_report(report)
    {
        m_sinceSample.start();
    }

    PassReport report;
    FreeSpaceOutcome failure = FreeSpaceOutcome::Completed;
    int error = 0;
    QList<WrittenFile> written; // the files of a pass that is verified

    // Reads every file of the pass back, past the page cache, before the
    // folder is removed. False at the first that does not hold what was
    // written (or cannot be read back).
    bool verify()
    {
        erasure::ReadBack reader;
        // Said at once: the bar moves on from the fill into the read-back.
        m_report(std::nullopt, true);
        m_sinceSample.restart();
        reader.setProgress([this](qint64 bytes) {
            report.bytesVerified += bytes;
            if (m_sinceSample.elapsed() >= Timing::ms(FreeSpaceWipe::kSampleIntervalMs)) {
                m_sinceSample.restart();
                m_report(std::nullopt, true);
            }
        });
        const EraserStandards::Pass digits = EraserStandards::Pass::byte('0');
        for (const WrittenFile &f : std::as_const(written)) {
            if (m_cancel.isCancelled())
                return true;
            const ScopedFd fd(::openat(m_folder.fd(), FillFolder::fileName(f.number).constData(),
                                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
            if (!fd.valid())
                return fail(f, errno);
            auto check = [&](qint64 offset, qint64 length, const erasure::Expected &expected) {
                if (length <= 0)
                    return true;
                const erasure::ReadBackResult r = reader.check(fd.get(), offset, length, expected);
                error = r.error;
                return r.matches;
            };
            // The pass's bytes of this file, counted from origin.
            auto pass = [&](qint64 origin) {
                return erasure::Expected::of(m_bytes, m_stream.get(), quint64(f.number), origin);
            };
            bool ok;
            if (f.crumb) {
                ok = check(0, f.written, pass(0));
            } else if (!f.tail) {
                const qint64 body = f.written - FillPlan::kHeaderSize;
                ok = check(0, std::min<qint64>(f.written, FillPlan::kHeaderSize),
                           erasure::Expected::literal(f.header, 0))
                     && check(FillPlan::kHeaderSize, body, pass(FillPlan::kHeaderSize));
            } else {
                // A tail cut short by the full device holds the pass's bytes only.
                const qint64 blocks = std::min(f.written, FillPlan::tailZeroBytes(f.tailBytes));
                ok = check(0, blocks, pass(0))
                     && check(blocks, f.written - blocks, erasure::Expected::of(digits, nullptr, 0, blocks));
            }
            if (!ok)
                return fail(f, error);
        }
        return true;
    }

    void fill()
    {
        for (qint64 k = 1; k <= m_plan.fillFiles && proceed(); ++k)
            writeFile(k, -1);
        if (!proceed())
            return;
        const qint64 tail = m_plan.tailAfter(report.bytesWritten);
        if (tail > 0)
            writeFile(m_plan.tailNumber, tail);
    }

    // A file that meets the full device does not get every free block: the
    // allocator returns the blocks it had set aside for the file when the file
    // is closed, and stray blocks in full block groups are passed over. Small
    // files after it, each started once the freed blocks are on the books,
    // take what is left, until one gets nothing.
    void topUp()
    {
        if (!report.deviceFull || failure != FreeSpaceOutcome::Completed)
            return;
        for (qint64 n = m_plan.tailNumber + 1; n <= m_plan.tailNumber + kMaxTopUps; ++n) {
            if (m_cancel.isCancelled())
                return;
            ::syncfs(m_folder.fd());
            const qint64 before = report.bytesWritten;
            writeFile(n, FillPlan::kFillBody);
            if (report.bytesWritten == before || failure != FreeSpaceOutcome::Completed)
                return;
            ++report.topUpFiles;
        }
    }

    // The last free blocks: after files were created on ext4 once the
    // deleted data was freed, a few blocks near theirs stay free when the
    // large files meet the full device (the allocator sets runs aside for
    // small files), and only files of a block get them. A file of one block
    // each, until one gets nothing even after what was written is on the
    // disk.
    void crumbs(qint64 firstNumber)
    {
        if (!report.deviceFull || failure != FreeSpaceOutcome::Completed)
            return;
        const std::optional<FreeSpaceMeasure> now = FreeSpaceSampler::measure(m_folder.fd());
        if (!now || now->blockSize <= 0 || now->allFree <= 0)
            return;
        const qint64 last = firstNumber + now->allFree / now->blockSize + kExtraCrumbs;
        bool synced = false;
        for (qint64 n = firstNumber; n < last; ++n) {
            if (m_cancel.isCancelled())
                return;
            const qint64 before = report.bytesWritten;
            writeFile(n, now->blockSize, true);
            if (failure != FreeSpaceOutcome::Completed)
                return;
            if (report.bytesWritten > before) {
                ++report.crumbFiles;
                synced = false;
                continue;
            }
            if (synced)
                return;
            // Blocks freed by the files that could not keep them count again
            // only once the journal has them.
            ::syncfs(m_folder.fd());
            synced = true;
        }
    }

private:
    bool fail(const WrittenFile &f, int e)
    {
        Log::write(QStringLiteral("校验失败: fill file %1").arg(f.number));
        failure = FreeSpaceOutcome::VerifyFailed;
        error = e;
        return false;
    }

    bool proceed() const
    {
        return !report.deviceFull && failure == FreeSpaceOutcome::Completed && !m_cancel.isCancelled();
    }

    void writeFile(qint64 number, qint64 tailBytes, bool crumb = false)
    {
        const int fd = m_folder.createFile(number);
        const QString path = QString::fromLocal8Bit(m_folder.path() + '/' + FillFolder::fileName(number));
        if (fd < 0) {
            const int e = errno;
            if (e == ENOSPC || e == EDQUOT) {
                report.deviceFull = true;
                return;
            }
            Log::write(tailBytes < 0 ? QStringLiteral("Failed to open file for writing: %1 (errno=%2)").arg(path).arg(e)
                                     : QStringLiteral("file open fail"));
            failure = outcomeOfOpenFailure(e);
            error = e;
            return;
        }
        ++report.filesWritten;
        const qint64 before = report.bytesWritten;
        auto hook = [this, number, before](qint64 fileBytes) {
            report.bytesWritten = before + fileBytes;
            {
                QMutexLocker lock(&g_hookMutex);
                if (g_chunkHook)
                    g_chunkHook(m_pass, number, fileBytes);
            }
            if (m_sinceSample.elapsed() >= Timing::ms(FreeSpaceWipe::kSampleIntervalMs)) {
                m_sinceSample.restart();
                m_report(m_sampler.sample(), false);
            }
        };
        // The file's number names its part of the pass's random stream.
        const PassSource source{m_bytes, m_stream.get(), quint64(number)};
        const WriteOutcome out = crumb           ? m_writer.writeBlocks(fd, tailBytes, source, m_cancel, hook)
                                 : tailBytes < 0 ? m_writer.writeFillFile(fd, source, m_cancel, hook)
                                                 : m_writer.writeTail(fd, tailBytes, source, m_cancel, hook);
        ::close(fd);
        report.bytesWritten = before + out.written;
        // A file cut short by the full device holds what was written, and
        // that much is read back.
        if (m_keep && (out.end == WriteEnd::Done || out.end == WriteEnd::DeviceFull))
            written.append({number, tailBytes >= 0 && !crumb, crumb, tailBytes, out.written, out.header});
        switch (out.end) {
        case WriteEnd::Done: break;
        case WriteEnd::Cancelled: Log::write(QStringLiteral("Operation canceled before completion.")); break;
        case WriteEnd::DeviceFull:
            Log::write(QStringLiteral("Disk full while writing %1 (errno=%2)").arg(path).arg(out.error));
            report.deviceFull = true;
            break;
        case WriteEnd::Failed:
            Log::write(QStringLiteral("Write error while writing to %1 (errno=%2)").arg(path).arg(out.error));
            failure = FreeSpaceOutcome::WriteFailed;
            error = out.error;
            break;
        }
    }

    const int m_pass;
    const EraserStandards::Pass m_bytes;
    // A random pass's key, drawn for this pass alone.
    const std::unique_ptr<erasure::RandomStream> m_stream;
    const bool m_keep;
    const FillPlan &m_plan;
    const FillFolder &m_folder;
    FillWriter &m_writer;
    FreeSpaceSampler &m_sampler;
    const CancelToken &m_cancel;
    const Report &m_report;
    QElapsedTimer m_sinceSample;
};

// After a pass's files are removed and synced, waits while the file system
// still gives their blocks back (a copy-on-write file system frees them in a
// transaction of its own): until the free space is what it was before the
// pass, or has stopped changing, and never longer than kSettleMs. The next
// pass's fill would otherwise stop short of space the last one still held.
// On a file system that freed everything at the sync this costs one look.
void settleFreedSpace(int volumeFd, qint64 freeBefore, const CancelToken &cancel)
{
    QElapsedTimer clock;
    clock.start();
    const int limit = Timing::ms(FreeSpaceWipe::kSettleMs);
    qint64 last = -1;
    int unchanged = 0;
    while (!cancel.isCancelled()) {
        const std::optional<FreeSpaceMeasure> now = FreeSpaceSampler::measure(volumeFd);
        if (!now || (freeBefore >= 0 && now->allFree >= freeBefore))
            return;
        unchanged = now->allFree == last ? unchanged + 1 : 0;
        last = now->allFree;
        if (unchanged >= kSettleSteadyPolls || clock.elapsed() >= limit)
            return;
        waitUnlessCancelled(FreeSpaceWipe::kSettlePollMs, cancel);
    }
}

} // namespace

void FreeSpaceWipe::setChunkHook(std::function<void(int, qint64, qint64)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_chunkHook = std::move(hook);
}

void FreeSpaceWipe::setBeforeRemoveHook(std::function<void(int, int)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_beforeRemoveHook = std::move(hook);
}

FreeSpaceWipeResult FreeSpaceWipe::run(const FreeSpaceWipeRequest &request, const CancelToken &cancel,
                                       const ProgressCallback &progress)
{
    FreeSpaceWipeResult result;
    const EraserStandards::Standard standard = request.standard.passes.isEmpty() ? EraserStandards::Standard::hmgIs5()
                                                                                 : request.standard;
    result.passes = standard.passCount();
    auto fail = [&result](FreeSpaceOutcome outcome, int error) {
        result.outcome = outcome;
        result.error = error;
        return result;
    };

    int error = 0;
    const VolumeRoot root = VolumeRoot::open(request.mountPoint, &error);
    if (!root.isValid())
        return fail(FreeSpaceOutcome::VolumeUnavailable, error);
    // A killed run's fill would count as used space and stay unwritten,
    // wherever on the volume it was put.
    for (const FillPlace &place : FillPlace::all(root)) {
        FillFolder stale = FillFolder::openExisting(root, place, &error);
        if (stale.isValid()) {
            ReserveLowering::restoreAfterKilledRun(root.device(), root.fd());
            stale.removeAll();
        } else if (error == EBUSY)
            return fail(FreeSpaceOutcome::FolderUnavailable, error);
    }
    // Chosen once: every pass fills the same place.
    const FillPlace place = FillPlace::choose(root);
    if (!place.isValid()) {
        Log::write(QStringLiteral("Create finder fail"));
        return fail(FreeSpaceOutcome::FolderUnavailable, FillFolder::kNoPlace);
    }
    // XFS counts its reserve pool as used while it is up: the space to fill
    // is measured with the pool lowered, as the fill will find it.
    std::optional<FreeSpaceMeasure> start;
    {
        const ReserveLowering reserve(root.device(), root.fd());
        start = FreeSpaceSampler::measure(root.fd());
    }
    if (!start)
        return fail(FreeSpaceOutcome::VolumeUnavailable, errno);
    const bool reachesReserved = FreeSpaceSampler::processReachesReserved();
    const bool measured = request.freeBytes < 0;
    result.measuredFree = measured ? start->fillable(reachesReserved) : request.freeBytes;
    result.asSuperuser = reachesReserved;
    if (!reachesReserved)
        result.unreachedBytes = start->reserved();
    const FillPlan plan = FillPlan::forFreeBytes(result.measuredFree);
    const qint64 base = request.measureAgainstTotal ? start->total : plan.freeBytes;

    FillWriter writer;
    if (!writer.isValid())
        return fail(FreeSpaceOutcome::WriteFailed, ENOMEM);
    auto notify = [&](int pass, double percent, bool done, const PassReport &pr, bool verifying) {
        if (progress)
            progress(FreeSpaceProgress{pass, result.passes, percent, done, plan.freeBytes, pr.bytesWritten,
                                       request.verify, verifying, pr.bytesVerified});
    };

    for (int pass = 1; pass <= result.passes; ++pass) {
        if (cancel.isCancelled())
            return fail(FreeSpaceOutcome::Cancelled, 0);
        const std::optional<FreeSpaceMeasure> before = FreeSpaceSampler::measure(root.fd());
        const qint64 freeBefore = before ? before->allFree : -1;
        FillFolder folder = FillFolder::create(root, place, &error);
        if (!folder.isValid()) {
            // Filling any other folder would overwrite another volume's free
            // space and report this one as wiped.
            Log::write(QStringLiteral("Create finder fail"));
            return fail(FreeSpaceOutcome::FolderUnavailable, error);
        }
        FreeSpaceSampler sampler(root.fd(), base, reachesReserved);
        const PassWriter *writing = nullptr;
        double percent = 0;
        const PassWriter::Report report = [&](std::optional<double> p, bool verifying) {
            // A sampler that stopped (at 100 %, or the file system could
            // not be read) leaves the last share as it was.
            if (p)
                percent = *p;
            notify(pass, percent, false, writing ? writing->report : PassReport{}, verifying);
        };
        report(sampler.sample(), false);

        const bool verifyPass = request.verify && pass == result.passes;
        PassWriter pw(pass, standard.passes.at(pass - 1), verifyPass, plan, folder, writer, sampler, cancel, report);
        writing = &pw;
        pw.report.pass = pass;
        {
            // Only for the fill itself: a full volume without its reserve
            // must not last longer than the pass needs it.
            const ReserveLowering reserve(root.device(), root.fd());
            QElapsedTimer fillClock;
            fillClock.start();
            pw.fill();
            pw.topUp();
            pw.crumbs(plan.tailNumber + kMaxTopUps + 1);
            pw.report.fillMs = fillClock.elapsed();
            pw.report.filled = pw.failure == FreeSpaceOutcome::Completed && !cancel.isCancelled();
            if (const std::optional<FreeSpaceMeasure> end = FreeSpaceSampler::measure(root.fd()))
                pw.report.leftFree = end->allFree;
        }
        if (verifyPass && pw.failure == FreeSpaceOutcome::Completed && !cancel.isCancelled()) {
            // Each file was forced to the disk when it was written.
            if (pw.verify() && !cancel.isCancelled())
                result.verified = true;
        }
        {
            QMutexLocker lock(&g_hookMutex);
            if (g_beforeRemoveHook)
                g_beforeRemoveHook(pass, folder.fd());
        }
        result.passReports << pw.report;

        if (!folder.removeAll())
            Log::write(QStringLiteral("Fill folder %1 kept: it holds files that are not ours")
                           .arg(QString::fromLocal8Bit(folder.path())));
        // Freed blocks and the folder's removal reach the disk before the next
        // pass, or its fill would land on space the last one still held.
        ::syncfs(root.fd());
        if (pw.failure != FreeSpaceOutcome::Completed)
            return fail(pw.failure, pw.error);
        if (cancel.isCancelled())
            return fail(FreeSpaceOutcome::Cancelled, 0);
        // A pass that wrote all it measured, or up to a full device, and still
        // left free space had no way to reach it: every byte of it is said,
        // since deleted data may lie in any of them.
        if (measured && pw.report.leftFree > 0)
            result.unreachedBytes = std::max(result.unreachedBytes, pw.report.leftFree);
        settleFreedSpace(root.fd(), freeBefore, cancel);
        notify(pass, 100.0, true, pw.report, false);
    }
    // Deleted data may lie in any byte the fill could not reach: such a run
    // did all it could but did not wipe the free space.
    if (result.unreachedBytes > 0)
        result.outcome = FreeSpaceOutcome::Unreached;
    return result;
}

} // namespace diskwipe
