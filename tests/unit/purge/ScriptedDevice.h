/*
 * Plays a drive's side of an erase in memory. ScriptedDevice holds the script and the state, and
 * ScriptedChannel answers commands from it by reference, so a second channel on the same device
 * finds a sanitize the first one started. A sanitize command only sets the state to running; each
 * status query then goes through poll(), which counts the look and at last wipes the medium.
 * Progress therefore depends on how often the status is asked, not on time. An NVMe format has no
 * such phase and wipes at once.
 */
#pragma once

#include "platform/DeviceChannel.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstring>

// A device at the ioctl seam for the commands no emulator answers (NVMe
// Sanitize, ATA SANITIZE, SCSI SANITIZE): its identify data and status
// answers laid out byte by byte as the NVMe, ACS and SBC documents give
// them, a medium in memory that its erase commands change (or, for a device
// that lies, leave as it was), and a list of every command it was sent.
struct ScriptedDevice {
    enum class Kind { Nvme, Ata, Scsi };
    Kind kind = Kind::Nvme;
    QByteArray medium;
    QByteArray identify; // NVMe controller (4096) or ATA IDENTIFY DEVICE (512)
    QByteArray nvmeNamespace = QByteArray(4096, '\0');
    QByteArray scsiOperations;
    bool lies = false;         // answers success, changes nothing
    // With 3, looks one to three report progress and the fourth finds the erase done.
    int pollsToFinish = 3;     // status looks that report "in progress" before the end
    // Compared with the looks counted so far, which grow only while a sanitize runs: with 2, two
    // looks are answered and the third fails, as do reads from then on. A negative value keeps the
    // device present.
    int vanishAfterPolls = -1; // the device goes away at this look
    bool abortErase = false;   // ATA: the drive aborts the command
    // The sanitize state as the log shows it: 0 never, 1 done, 2 running, 3 failed.
    int state = 0;
    int polls = 0;
    QList<QByteArray> sent; // one short name per command

    // Serial and model are padded with spaces to their fixed 20 and 40 bytes, without a
    // terminating zero. The wider numbers are little-endian: a sanicap of 0x7 puts 7 in byte 328
    // and zeros in the next three.
    static QByteArray nvmeController(uint16_t oacs, uint8_t fna, uint32_t sanicap)
    {
        QByteArray d(4096, '\0');
        std::memcpy(d.data() + 4, "SN-SCRIPTED-0001    ", 20);
        std::memcpy(d.data() + 24, "Scripted NVMe Controller                ", 40);
        d[256] = char(oacs & 0xff);
        d[257] = char(oacs >> 8);
        for (int i = 0; i < 4; ++i)
            d[328 + i] = char((sanicap >> (8 * i)) & 0xff);
        d[524] = char(fna);
        return d;
    }
    static QByteArray ataIdentify(uint16_t w59, uint16_t w82, uint16_t w128)
    {
        QByteArray d(512, '\0');
        const auto put = [&](int w, uint16_t v) {
            d[w * 2] = char(v & 0xff);
            d[w * 2 + 1] = char(v >> 8);
        };
        // ATA text puts the first character of each pair in the high byte of the word, hence the i
        // ^ 1. For word 10 the "A" lands in byte 21 and the "T" in byte 20.
        const auto text = [&](int w, const char *s, int words) {
            for (int i = 0; i < words * 2; ++i)
                d[w * 2 + (i ^ 1)] = i < int(std::strlen(s)) ? s[i] : ' ';
        };
        text(10, "ATA-SCRIPTED-7", 10);
        text(27, "Scripted SATA SSD", 20);
        put(59, w59);
        put(82, w82);
        put(128, w128);
        put(217, 1); // not rotating
        return d;
    }
    // A four-byte header is followed by eight bytes per command. The header's length leaves out
    // the header itself, so three commands give 24. A service action of 0 is entered as having
    // none.
    static QByteArray scsiOps(const QList<std::pair<uint8_t, uint16_t>> &ops)
    {
        QByteArray d(4, '\0');
        for (const auto &[op, sa] : ops) {
            QByteArray e(8, '\0');
            e[0] = char(op);
            e[2] = char(sa >> 8);
            e[3] = char(sa & 0xff);
            e[5] = sa ? 0x01 : 0x00;
            d += e;
        }
        const int len = int(d.size()) - 4;
        d[2] = char(len >> 8);
        d[3] = char(len & 0xff);
        return d;
    }
};

class ScriptedChannel final : public platform::DeviceChannel
{
public:
    explicit ScriptedChannel(ScriptedDevice &d) : m_d(d) {}

    int nvmeAdmin(platform::NvmeAdminCommand &c) override
    {
        if (m_d.kind != ScriptedDevice::Kind::Nvme)
            return -ENOTTY;
        if (c.opcode == 0x06) {
            c.data = c.cdw10 == 1 ? m_d.identify : m_d.nvmeNamespace;
            return 0;
        }
        if (c.opcode == 0x02 && (c.cdw10 & 0xff) == 0x81) {
            if (!poll())
                return -ENODEV;
            QByteArray log(20, '\0');
            // The status is a fraction of 65536, and poll() has already counted this look: with
            // pollsToFinish 3 the first look gives 16384, a quarter. Dividing by one more than the
            // limit keeps the value below 65536, so it fits in two bytes.
            const int progress = m_d.state == 2 ? 65536 * m_d.polls / (m_d.pollsToFinish + 1) : 0;
            log[0] = char(progress & 0xff);
            log[1] = char((progress >> 8) & 0xff);
            log[2] = char(m_d.state);
            c.data = log;
            return 0;
        }
        if (c.opcode == 0x80) {
            m_d.sent << "nvme-format";
            erase();
            return 0;
        }
        if (c.opcode == 0x84) {
            m_d.sent << "nvme-sanitize";
            start();
            return 0;
        }
        return 0x2; // invalid field
    }
    uint32_t nvmeNamespace() override { return m_d.kind == ScriptedDevice::Kind::Nvme ? 1 : 0; }

    int scsi(platform::ScsiCommand &c) override
    {
        const uint8_t op = uint8_t(c.cdb[0]);
        // ATA commands arrive wrapped in a SCSI one, with the command in byte 14 and the feature
        // in bytes 3 and 4. Feature 0 of 0xB4 asks for the status; the others start an erase.
        if (op == 0x85 && m_d.kind == ScriptedDevice::Kind::Ata) {
            const uint8_t command = uint8_t(c.cdb[14]);
            const uint16_t feature = uint16_t(uint8_t(c.cdb[3]) << 8 | uint8_t(c.cdb[4]));
            if (command == 0xEC) {
                c.data = m_d.identify;
                c.transferred = 512;
                return 0;
            }
            if (command == 0xB4 && feature == 0x0000) {
                if (!poll())
                    return -ENODEV;
                const uint16_t count = m_d.state == 2 ? 0x4000 : m_d.state == 1 ? 0x8000 : 0;
                ataReturn(c, count, m_d.state == 2 ? uint16_t(65536 * m_d.polls / (m_d.pollsToFinish + 1)) : 0, false);
                return 0;
            }
            if (command == 0xB4) {
                m_d.sent << (feature == 0x0012 ? "ata-block-erase" : "ata-crypto-scramble");
                // An abort leaves state and medium alone and still returns 0, since the command
                // was delivered. The failure shows only in the returned registers.
                if (m_d.abortErase) {
                    ataReturn(c, 0, 0, true);
                    return 0;
                }
                start();
                ataReturn(c, 0, 0, false);
                return 0;
            }
        }
        if (m_d.kind != ScriptedDevice::Kind::Scsi) {
            c.status = 2;
            c.sense = QByteArray::fromHex("70000500000000000a0000002000");
            return 0;
        }
        if (op == 0xA3) {
            c.data = m_d.scsiOperations;
            c.transferred = int(c.data.size());
            return 0;
        }
        if (op == 0x48) {
            m_d.sent << "scsi-sanitize-" + QByteArray::number(uint8_t(c.cdb[1]) & 0x1f);
            start();
            return 0;
        }
        if (op == 0x03) {
            if (!poll())
                return -ENODEV;
            QByteArray s(18, '\0');
            s[0] = 0x70;
            // While the erase runs, the sense data say "not ready, sanitize in progress" and carry
            // the fraction, high byte first. In any other state they stay empty, which reads as no
            // error.
            if (m_d.state == 2) {
                const int p = 65536 * m_d.polls / (m_d.pollsToFinish + 1);
                s[2] = 0x02;
                s[12] = 0x04;
                s[13] = 0x1b;
                s[15] = char(0x80);
                s[16] = char(p >> 8);
                s[17] = char(p & 0xff);
            }
            c.data = s;
            c.transferred = 18;
            return 0;
        }
        c.status = 2;
        return 0;
    }

    int flushBuffers() override { return m_d.vanishAfterPolls >= 0 && m_d.polls >= m_d.vanishAfterPolls ? -ENODEV : 0; }
    int readAt(uint64_t offset, char *buffer, int length) override
    {
        if (m_d.vanishAfterPolls >= 0 && m_d.polls >= m_d.vanishAfterPolls)
            return -ENODEV;
        if (offset >= uint64_t(m_d.medium.size()))
            return 0;
        const int n = std::min<int>(length, int(m_d.medium.size() - qsizetype(offset)));
        std::memcpy(buffer, m_d.medium.constData() + offset, size_t(n));
        return n;
    }
    int writeAt(uint64_t offset, const char *buffer, int length) override
    {
        std::memcpy(m_d.medium.data() + offset, buffer, size_t(length));
        return length;
    }
    int sync() override { return 0; }
    int64_t size() override
    {
        if (m_d.vanishAfterPolls >= 0 && m_d.polls >= m_d.vanishAfterPolls)
            return -ENODEV;
        return m_d.medium.size();
    }
    int logicalBlockSize() override { return 512; }

private:
    void erase()
    {
        if (!m_d.lies)
            m_d.medium.fill('\0');
    }
    void start()
    {
        m_d.state = 2;
        m_d.polls = 0;
    }
    // One look at the status; the erase ends after pollsToFinish looks.
    bool poll()
    {
        if (m_d.vanishAfterPolls >= 0 && m_d.polls >= m_d.vanishAfterPolls)
            return false;
        // The count moves only while an erase runs, so looks before the start or after the end
        // change nothing.
        if (m_d.state == 2 && ++m_d.polls > m_d.pollsToFinish) {
            m_d.state = 1;
            erase();
        }
        return true;
    }
    // Registers come back as sense data with status 2 even on success, so a caller has to judge by
    // the error and status bytes. Byte 7 holds the length after the first eight bytes, 22 - 8 =
    // 14.
    static void ataReturn(platform::ScsiCommand &c, uint16_t count, uint16_t lbaLow, bool aborted)
    {
        QByteArray s(22, '\0');
        s[0] = 0x72;
        s[7] = 14;
        s[8] = 0x09;
        s[9] = 0x0c;
        s[11] = aborted ? 0x04 : 0x00; // error: ABRT
        s[12] = char(count >> 8);
        s[13] = char(count & 0xff);
        s[15] = char(lbaLow & 0xff);   // LBA 7:0
        s[17] = char(lbaLow >> 8);     // LBA 15:8
        s[21] = aborted ? 0x51 : 0x50; // status: DRDY DSC, ERR when aborted
        c.sense = s;
        c.status = 2;
    }

    // Held by reference: the device must outlive each channel opened on it.
    ScriptedDevice &m_d;
};
