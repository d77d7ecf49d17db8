/*
 * Carries out one purge method through the channel m_ch, steered by the facts in m_f, and says
 * whether it worked, failed or lost the device. The sanitize paths send their command, unless a
 * resumed one is already going, then poll through waitForEnd(), each with a look that turns the
 * device's answer into a state. Format and security erase are single calls judged by their answer,
 * while cryptoErase() does its own writes and sync.
 */
#include "core/purge/DeviceCommands.h"

#include "core/purge/PurgeEnvironment.h"

#include <cerrno>
#include <cstring>

namespace purge {

using platform::AtaReturn;
using platform::NvmeAdminCommand;
using platform::ScsiCommand;

namespace {

// A device that stops answering for this long during a sanitize is gone.
constexpr int kMaxSilentPolls = 30;
// A sanitize of the largest devices takes hours; past a day something is wrong.
constexpr int kMaxPolls = 24 * 3600;

// Takes negative errno values; a positive status means the device answered, so it never counts as
// gone.
bool gone(int rc)
{
    return rc == -ENODEV || rc == -ENXIO || rc == -ENOENT || rc == -ESHUTDOWN || rc == -EIO;
}

QString nvmeStatus(int rc)
{
    if (rc < 0)
        return QString::fromLocal8Bit(std::strerror(-rc));
    return QStringLiteral("NVMe status 0x%1").arg(rc, 0, 16);
}

// Names the outermost layer that failed: the system call, then the host, then the device's sense
// data, and the bare status when the sense is too short.
QString scsiStatus(int rc, const ScsiCommand &c)
{
    if (rc < 0)
        return QString::fromLocal8Bit(std::strerror(-rc));
    if (c.hostStatus != 0)
        return QStringLiteral("host status 0x%1").arg(c.hostStatus, 0, 16);
    if (c.sense.size() >= 14) {
        // Response codes from 72h use the descriptor layout, with key and codes in bytes 1 to 3.
        // Lower ones are fixed format, read up to byte 13, hence the 14 bytes asked for above.
        // Fixed bytes 2, 12 and 13 of 05, 20 and 00 give "sense 5/20/00".
        const bool descriptor = (uint8_t(c.sense[0]) & 0x7f) >= 0x72;
        const int key = (descriptor ? uint8_t(c.sense[1]) : uint8_t(c.sense[2])) & 0x0f;
        const int asc = descriptor ? uint8_t(c.sense[2]) : uint8_t(c.sense[12]);
        const int ascq = descriptor ? uint8_t(c.sense[3]) : uint8_t(c.sense[13]);
        return QStringLiteral("sense %1/%2/%3")
            .arg(key, 0, 16)
            .arg(asc, 2, 16, QLatin1Char('0'))
            .arg(ascq, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("SCSI status 0x%1").arg(c.status, 0, 16);
}

} // namespace

void DeviceCommands::pause()
{
    if (m_env.wait)
        m_env.wait(kPollMs);
}

// Calls look until it reports an end, the device is lost or the polls run out. The poll number
// starts at 0 and keeps counting through silent looks.
CommandResult DeviceCommands::waitForEnd(const std::function<Look(int polls)> &look,
                                         const std::function<void(double)> &progress)
{
    CommandResult r;
    int silent = 0;
    for (int polls = 0; polls < kMaxPolls; ++polls) {
        const Look l = look(polls);
        switch (l.state) {
        case Look::NoAnswer:
            // A device busy with its erase may miss a look; one that stays
            // silent, or is gone from the system, has ended the run.
            if (++silent > kMaxSilentPolls || gone(l.rc)) {
                r.gone = true;
                r.detail = l.detail;
                return r;
            }
            pause();
            continue;
        case Look::Running:
            // Only silence in a row counts: the 31st missed look ends the run, but one answer in
            // between starts the count anew.
            silent = 0;
            // A negative fraction means the device is working but gave no figure.
            if (progress && l.fraction >= 0)
                progress(l.fraction);
            pause();
            continue;
        case Look::Done: r.ok = true; return r;
        case Look::Failed: r.detail = l.detail; return r;
        }
    }
    r.detail = QStringLiteral("sanitize did not end");
    return r;
}

// resume reaches only the sanitize methods, which can join a run the device is still doing; the
// others start from the beginning.
CommandResult DeviceCommands::run(PurgeMethod method, bool resume, const std::function<void(double)> &progress)
{
    switch (method) {
    case PurgeMethod::NvmeFormat: return nvmeFormat(false);
    case PurgeMethod::NvmeFormatCrypto: return nvmeFormat(true);
    case PurgeMethod::NvmeSanitizeBlock:
    case PurgeMethod::NvmeSanitizeCrypto:
    case PurgeMethod::NvmeSanitizeOverwrite: return nvmeSanitize(method, resume, progress);
    case PurgeMethod::AtaSanitizeBlock:
    case PurgeMethod::AtaSanitizeCrypto: return ataSanitize(method, resume, progress);
    case PurgeMethod::ScsiSanitize: return scsiSanitize(resume, progress);
    case PurgeMethod::AtaSecureErase:
    case PurgeMethod::AtaSecureEraseEnhanced: {
        CommandResult r;
        if (!m_env.ataSecurityErase) {
            r.detail = QStringLiteral("no disk service");
            return r;
        }
        // The service returns an error text, empty on success. With no errno to judge by, a
        // negative size from the channel marks the device as gone.
        r.detail = m_env.ataSecurityErase(m_f.node, method == PurgeMethod::AtaSecureEraseEnhanced);
        r.ok = r.detail.isEmpty();
        r.gone = !r.ok && m_ch.size() < 0;
        return r;
    }
    case PurgeMethod::CryptoErase: return cryptoErase(progress);
    }
    return {};
}

CommandResult DeviceCommands::nvmeFormat(bool crypto)
{
    CommandResult r;
    NvmeAdminCommand c;
    c.opcode = 0x80;
    c.nsid = m_f.nvme.nsid;
    c.dataIn = false;
    // the namespace keeps its block format; SES 1 user data erase, 2 cryptographic
    c.cdw10 = uint32_t(m_f.nvme.flbas & 0xf) | (uint32_t(crypto ? 2 : 1) << 9);
    // Format NVM answers only when the erase is over, so the limit has to cover all of it:
    // 14,400,000 ms, which still fits a 32-bit int.
    c.timeoutMs = 4 * 3600 * 1000;
    const int rc = m_ch.nvmeAdmin(c);
    r.ok = rc == 0;
    r.gone = gone(rc);
    if (!r.ok)
        r.detail = nvmeStatus(rc);
    return r;
}

CommandResult DeviceCommands::nvmeSanitize(PurgeMethod method, bool resume, const std::function<void(double)> &progress)
{
    CommandResult r;
    // The command is skipped only if m_f says a sanitize is under way; the polls then follow that
    // one, whichever action it was started with.
    const bool running = resume && m_f.nvme.state() == platform::SanitizeState::InProgress;
    if (!running) {
        NvmeAdminCommand c;
        c.opcode = 0x84;
        c.dataIn = false;
        const uint32_t action = method == PurgeMethod::NvmeSanitizeBlock       ? 2
                                : method == PurgeMethod::NvmeSanitizeOverwrite ? 3
                                                                               : 4;
        // Bits 4 to 7 hold the overwrite pass count, so an overwrite sends 0x13, a block erase 2
        // and a crypto erase 4.
        c.cdw10 = action | (action == 3 ? 1u << 4 : 0u); // one overwrite pass
        c.cdw11 = 0;                                     // of zeroes
        const int rc = m_ch.nvmeAdmin(c);
        if (rc != 0) {
            r.gone = gone(rc);
            r.detail = nvmeStatus(rc);
            return r;
        }
    }
    return waitForEnd(
        [this](int polls) {
            NvmeAdminCommand log;
            log.opcode = 0x02;
            log.nsid = 0xffffffff;
            // The length goes in as dwords less one: 4 stands for five dwords, the 20 bytes
            // allocated below.
            log.cdw10 = 0x81 | (4u << 16);
            log.data = QByteArray(20, '\0');
            const int rc = m_ch.nvmeAdmin(log);
            if (rc != 0)
                return Look::noAnswer(nvmeStatus(rc), rc);
            platform::NvmeFacts n;
            platform::decodeNvmeSanitizeLog(log.data, n);
            switch (n.state()) {
            // sprog counts in 65536ths, so 0x8000 shows as 0.5.
            case platform::SanitizeState::InProgress: return Look::running(n.sprog / 65536.0);
            case platform::SanitizeState::Completed:
            case platform::SanitizeState::CompletedNoDeallocate: return Look::done();
            case platform::SanitizeState::Failed:
                return Look::failed(QStringLiteral("sanitize failed (SSTAT 0x%1)").arg(n.sstat, 0, 16));
            default:
                // Some controllers show the new state only a moment after the command.
                if (polls < 5)
                    return Look::running(0);
                // Looks 0 to 4 get that grace; from look 5 on, a state that is still none of the
                // above ends the run.
                return Look::failed(QStringLiteral("sanitize did not start (SSTAT 0x%1)").arg(n.sstat, 0, 16));
            }
        },
        progress);
}

// The ATA command travels inside a SCSI pass-through, so its outcome comes back as ATA registers
// in the sense data; ret.present tells whether they came.
CommandResult DeviceCommands::ataSanitize(PurgeMethod method, bool resume, const std::function<void(double)> &progress)
{
    CommandResult r;
    if (!(resume && m_f.ata.sanitizeInProgress)) {
        const bool crypto = method == PurgeMethod::AtaSanitizeCrypto;
        ScsiCommand c;
        // CRYPTO SCRAMBLE EXT or BLOCK ERASE EXT, with the key the command wants in its LBA
        c.cdb = platform::ataPassThrough16(0xB4, crypto ? 0x0011 : 0x0012, 0, crypto ? 0x43727970ULL : 0x426B4572ULL,
                                           false, true);
        const int rc = m_ch.scsi(c);
        const AtaReturn ret = platform::ataReturnFromSense(c.sense);
        if (rc != 0 || c.hostStatus != 0 || (ret.present && ret.failed())) {
            r.gone = gone(rc);
            r.detail = ret.present ? QStringLiteral("ATA status 0x%1 error 0x%2")
                                         .arg(ret.status, 2, 16, QLatin1Char('0'))
                                         .arg(ret.error, 2, 16, QLatin1Char('0'))
                                   : scsiStatus(rc, c);
            return r;
        }
    }
    return waitForEnd(
        [this](int) {
            ScsiCommand s;
            s.cdb = platform::ataPassThrough16(0xB4, 0x0000, 0, 0, false, true); // SANITIZE STATUS EXT
            const int rc = m_ch.scsi(s);
            const AtaReturn ret = platform::ataReturnFromSense(s.sense);
            // Without the registers there is no state to read, so even a look with rc 0 counts as
            // silent.
            if (rc != 0 || !ret.present)
                return Look::noAnswer(scsiStatus(rc, s), rc);
            // Bit 14 of count says in progress, bit 15 completed without error. The low 16 bits of
            // the LBA carry the progress: 0x4000 there gives 0.25.
            if (ret.count & 0x4000)
                return Look::running(double(ret.lba & 0xffff) / 65536.0);
            if (ret.count & 0x8000 && !ret.failed())
                return Look::done();
            return Look::failed(
                QStringLiteral("sanitize ended with error 0x%1").arg(ret.error, 2, 16, QLatin1Char('0')));
        },
        progress);
}

CommandResult DeviceCommands::scsiSanitize(bool resume, const std::function<void(double)> &progress)
{
    CommandResult r;
    if (!(resume && m_f.scsi.sanitizeInProgress)) {
        ScsiCommand c;
        c.cdb = QByteArray(10, '\0');
        c.cdb[0] = char(0x48);
        // Block erase is preferred, then crypto; overwrite is left for a device that offers
        // neither. With IMMED set the byte becomes 0x82, 0x83 or 0x81.
        const uint8_t action = m_f.scsi.sanitizeBlock() ? 0x02 : m_f.scsi.sanitizeCrypto() ? 0x03 : 0x01;
        c.cdb[1] = char(0x80 | action); // IMMED: answer at once, then report progress in the sense data
        if (action == 0x01) {
            // one pass of a four-byte zero pattern
            c.data = QByteArray(8, '\0');
            c.data[0] = 0x01;
            // The pattern length, 4, which with the four header bytes makes the 8 announced in the
            // command.
            c.data[3] = 0x04;
            c.cdb[8] = char(c.data.size());
            c.direction = ScsiCommand::Direction::ToDevice;
        }
        const int rc = m_ch.scsi(c);
        if (rc != 0 || c.hostStatus != 0 || c.status != 0) {
            r.gone = gone(rc);
            r.detail = scsiStatus(rc, c);
            return r;
        }
    }
    return waitForEnd(
        [this](int) {
            ScsiCommand s = platform::requestSense();
            const int rc = m_ch.scsi(s);
            // Byte 13 is read below, so a shorter answer counts as silent.
            if (rc != 0 || s.transferred < 14)
                return Look::noAnswer(scsiStatus(rc, s), rc);
            const QByteArray &d = s.data;
            const int key = uint8_t(d[2]) & 0x0f, asc = uint8_t(d[12]), ascq = uint8_t(d[13]);
            if (key == 0x02 && asc == 0x04 && ascq == 0x1b) {
                // The top bit of byte 15 marks bytes 16 and 17 as valid, and they are there only
                // if 18 bytes came: 0x40 and 0x00 give 0.25.
                const bool told = s.transferred >= 18 && (uint8_t(d[15]) & 0x80);
                return Look::running(told ? double(uint8_t(d[16]) << 8 | uint8_t(d[17])) / 65536.0 : -1);
            }
            // 31h: the sanitize failed and the device is in its failure mode
            if (asc == 0x31)
                return Look::failed(QStringLiteral("sanitize failed (sense %1/%2/%3)")
                                        .arg(key, 0, 16)
                                        .arg(asc, 2, 16, QLatin1Char('0'))
                                        .arg(ascq, 2, 16, QLatin1Char('0')));
            return Look::done();
        },
        progress);
}

CommandResult DeviceCommands::cryptoErase(const std::function<void(double)> &progress)
{
    // Both LUKS2 headers (or the LUKS1 header) and every keyslot lie before
    // the data; zeroes over all of it leave nothing a passphrase could open.
    CommandResult r;
    const uint64_t end = m_f.luks.dataOffset;
    const QByteArray zeroes(1 << 20, '\0');
    for (uint64_t at = 0; at < end; at += uint64_t(zeroes.size())) {
        // The last piece shrinks so that nothing from dataOffset on is touched: an offset of 2.5
        // MiB is written as 1, 1 and 0.5 MiB, reporting 0.4, 0.8 and 1.0.
        const int n = int(std::min<uint64_t>(uint64_t(zeroes.size()), end - at));
        const int w = m_ch.writeAt(at, zeroes.constData(), n);
        if (w != n) {
            r.gone = w < 0 && gone(w);
            r.detail = w < 0 ? QString::fromLocal8Bit(std::strerror(-w)) : QStringLiteral("short write");
            return r;
        }
        if (progress)
            progress(double(at + uint64_t(n)) / double(end));
    }
    // Progress may already read 1.0, but success is claimed only after the sync, since written
    // data can still wait in a cache.
    const int s = m_ch.sync();
    if (s != 0) {
        r.gone = gone(s);
        r.detail = QString::fromLocal8Bit(std::strerror(-s));
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace purge
