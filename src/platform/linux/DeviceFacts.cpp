/*
 * Gathers what is known about a disk or image file in two passes that share one DeviceFacts.
 * readPublicFacts fills it from the file system, the kernel's view and the disk service.
 * readDeviceAnswers then takes an open channel, sends NVMe, ATA or SCSI queries and replaces or
 * extends the earlier values, so it needs node, transport and media already set. The decode
 * functions work on plain byte arrays and leave their target untouched when the input is too
 * short. Device failures end up in the error strings of the facts, not in a return value.
 */
#include "platform/DeviceFacts.h"

#include "platform/Disks.h"
#include "platform/Drives.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// Little-endian, as NVMe and ATA data is: bytes 34 12 give 0x1234. Reading past the end gives 0,
// so a missing field looks the same as one reported as zero.
uint16_t le16(const QByteArray &d, int at)
{
    if (at + 2 > d.size())
        return 0;
    return uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8);
}

uint32_t le32(const QByteArray &d, int at)
{
    // Checked here for the full four bytes, because with two or three left the lower le16 would
    // succeed and a partial value would come out.
    if (at + 4 > d.size())
        return 0;
    return uint32_t(le16(d, at)) | uint32_t(le16(d, at + 2)) << 16;
}

uint64_t be64(const QByteArray &d, int at)
{
    uint64_t v = 0;
    // Stops at the end of the data without padding: if just 01 02 are left the result is 0x0102.
    // Callers therefore check the size first.
    for (int i = 0; i < 8 && at + i < d.size(); ++i)
        v = v << 8 | uint8_t(d[at + i]);
    return v;
}

uint32_t be32(const QByteArray &d, int at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && at + i < d.size(); ++i)
        v = v << 8 | uint8_t(d[at + i]);
    return v;
}

// An identify string: ASCII padded with blanks (NVMe), or the same in
// byte-swapped 16-bit words (ATA).
QString identifyText(const QByteArray &d, int at, int length, bool swapped)
{
    QByteArray s = d.mid(at, length);
    if (swapped) {
        // Undoes the word swap in place: "BADC" becomes "ABCD". An odd last byte stays where it
        // is.
        for (int i = 0; i + 1 < s.size(); i += 2)
            std::swap(s[i], s[i + 1]);
    }
    // Unprintable bytes, NUL padding included, become blanks before trimming, so they vanish at
    // the ends and stay visible as gaps inside.
    for (char &c : s) {
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7e)
            c = ' ';
    }
    return QString::fromLatin1(s).trimmed();
}

// The purge's words for how the kernel reaches the device.
QString transportKey(DriveBus bus)
{
    switch (bus) {
    case DriveBus::Nvme: return QStringLiteral("nvme");
    case DriveBus::Sata: return QStringLiteral("sata");
    case DriveBus::Scsi: return QStringLiteral("scsi");
    case DriveBus::Usb: return QStringLiteral("usb");
    case DriveBus::Mmc: return QStringLiteral("mmc");
    case DriveBus::FireWire: return QStringLiteral("firewire");
    case DriveBus::Virtio: return QStringLiteral("virtio");
    case DriveBus::Loop: return QStringLiteral("loop");
    case DriveBus::Memory: return QStringLiteral("memory");
    case DriveBus::DeviceMapper:
    case DriveBus::Md: return QStringLiteral("virtual");
    case DriveBus::Unknown: break;
    }
    // Reached for Unknown. The switch has no default, so a compiler that checks enum switches can
    // point at a newly added bus that has no word yet.
    return QStringLiteral("other");
}

// Goes by the kind alone, not by the bus: a solid-state drive gets SataSsd however it is attached.
// readDeviceAnswers may correct the result later.
MediaType mediaOf(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Nvme: return MediaType::Nvme;
    case DriveKind::Virtual:
    case DriveKind::RamDisk:
    case DriveKind::DeviceMapper:
    case DriveKind::Raid: return MediaType::Virtual;
    case DriveKind::UsbFlash:
    case DriveKind::SdCard: return MediaType::UsbFlash;
    case DriveKind::SpinningDisk: return MediaType::RotationalDisk;
    case DriveKind::SolidState: return MediaType::SataSsd;
    case DriveKind::Unknown: break;
    }
    return MediaType::Unknown;
}

} // namespace

SanitizeState NvmeFacts::state() const
{
    if (!logRead)
        return SanitizeState::Unknown;
    // The low three bits hold the state and the higher ones are ignored: 0x0109 gives 1,
    // Completed. Reserved values end up as Unknown, the same as a log that was not read.
    switch (sstat & 0x7) {
    case 0: return SanitizeState::NeverSanitized;
    case 1: return SanitizeState::Completed;
    case 2: return SanitizeState::InProgress;
    case 3: return SanitizeState::Failed;
    case 4: return SanitizeState::CompletedNoDeallocate;
    default: return SanitizeState::Unknown;
    }
}

uint16_t AtaFacts::word(int i) const
{
    // Identify data is counted in 16-bit words, so word 89 is bytes 178 and 179. Without identify
    // data the word reads as 0.
    return le16(identify, i * 2);
}

// Words 89 and 90: bit 15 set means the extended format (minutes in 14:0),
// else minutes / 2 in 7:0; 0 means not reported, 255 more than 508 minutes.
static int ataEraseTime(uint16_t w)
{
    if (w & 0x8000)
        return (w & 0x7fff) * 2;
    return (w & 0xff) * 2;
}

int AtaFacts::eraseMinutes() const
{
    return ataEraseTime(word(89));
}

int AtaFacts::enhancedEraseMinutes() const
{
    return ataEraseTime(word(90));
}

// Prefers the serial, then the device and inode numbers of the file behind the node. The prefixes
// keep the sources apart, so an image file and a loop device on top of it get different keys. An
// empty result means there is nothing to identify the device by, and two empty keys must not be
// taken for a match.
QString DeviceFacts::identityKey() const
{
    if (!serial.isEmpty())
        return QStringLiteral("serial:") + serial;
    if (regularFile) {
        struct stat st {
        };
        // Device and inode stay the same when the file is renamed within its file system, which a
        // path would not.
        if (::stat(QFile::encodeName(node).constData(), &st) == 0)
            return QStringLiteral("file:%1:%2").arg(st.st_dev).arg(st.st_ino);
        return {};
    }
    if (!backingFile.isEmpty()) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(backingFile).constData(), &st) == 0)
            return QStringLiteral("loop:%1:%2").arg(st.st_dev).arg(st.st_ino);
    }
    return {};
}

DeviceFacts readPublicFacts(const QString &node)
{
    DeviceFacts f;
    // A name under /dev/disk/ is a link the user may give; the device it
    // names now is the one every later step opens without following links.
    const QString canonical = QFileInfo(node).canonicalFilePath();
    // A path that cannot be resolved is kept as given; the stat below then fails and the facts go
    // back with nothing but the node filled in.
    f.node = canonical.isEmpty() ? node : canonical;
    // Declared at function level because the block pointer used for the LUKS fallback points into
    // it and must not outlive it.
    std::optional<DiskSnapshot> snapshot;
    struct stat st {
    };
    if (::stat(QFile::encodeName(f.node).constData(), &st) != 0)
        return f;
    if (S_ISREG(st.st_mode)) {
        f.exists = true;
        f.regularFile = true;
        f.wholeDevice = true;
        f.size = st.st_size;
        f.kernelName = QFileInfo(f.node).fileName();
        f.transport = QStringLiteral("file");
        f.media = MediaType::FileImage;
    } else if (S_ISBLK(st.st_mode)) {
        Drive drive = readDrive(f.node);
        if (!drive.exists)
            return f;
        snapshot = disks().snapshot();
        // Has to run before the fields are copied, since the udisks values below are taken from
        // drive.service. Without a snapshot those keep their defaults.
        if (snapshot)
            addServiceFacts(drive, *snapshot);
        f.exists = true;
        f.kernelName = drive.name;
        f.wholeDevice = !drive.partition;
        f.transport = transportKey(drive.bus);
        f.size = drive.size;
        // An unknown rotational flag is stored as false, so false does not prove a solid-state
        // drive.
        f.rotational = drive.rotational.value_or(false);
        f.discard = drive.discard;
        f.writeZeroes = drive.writeZeroes;
        f.logicalBlockSize = drive.logicalBlockSize;
        f.removable = drive.removable;
        // "ATA" is the translating layer's name, no maker's.
        f.model = drive.vendor == QLatin1String("ATA") ? drive.model : drive.displayModel();
        f.serial = drive.serial;
        f.firmware = drive.firmware;
        f.backingFile = drive.backingFile;
        f.media = mediaOf(drive.kind);
        f.udisksAta = drive.service.ata.present;
        f.udisksSecurityFrozen = drive.service.ata.securityFrozen;
        f.udisksEraseMinutes = drive.service.ata.eraseMinutes;
        f.udisksEnhancedEraseMinutes = drive.service.ata.enhancedEraseMinutes;
    } else {
        return f;
    }
    // The first bytes say whether this is a LUKS container, when this user
    // may read them; else the disk service's probe does.
    if (const std::unique_ptr<DeviceChannel> ch = openDeviceChannel(f.node, false, nullptr))
        f.luks = readLuksHeader(*ch);
    // Stays null for a regular file, as the snapshot is taken for block devices alone; an image
    // file is judged by its own header.
    const BlockDevice *block = snapshot ? snapshot->byDevice(f.node) : nullptr;
    if (!f.luks.present && block && block->fsType == QLatin1String("crypto_LUKS")) {
        f.luks.present = true;
        f.luks.version = block->fsVersion.toInt();
        f.luks.uuid = block->uuid;
    }
    return f;
}

// Replaces the serial, model and firmware from the public pass with the controller's own, so an
// identityKey taken before this may differ from one taken after.
void decodeNvmeIdentifyController(const QByteArray &d, DeviceFacts &f)
{
    if (d.size() < 4096)
        return;
    f.nvme.read = true;
    f.serial = identifyText(d, 4, 20, false);
    f.model = identifyText(d, 24, 40, false);
    f.firmware = identifyText(d, 64, 8, false);
    f.nvme.oacs = le16(d, 256);
    f.nvme.sanicap = le32(d, 328);
    f.nvme.fna = uint8_t(d[524]);
}

void decodeNvmeIdentifyNamespace(const QByteArray &d, NvmeFacts &nvme)
{
    if (d.size() < 4096)
        return;
    // The low four bits are the index of the LBA format in use; the bits above them describe
    // metadata and are dropped.
    nvme.flbas = uint8_t(d[26]) & 0x0f;
    nvme.dlfeat = uint8_t(d[33]);
}

void decodeNvmeSanitizeLog(const QByteArray &d, NvmeFacts &nvme)
{
    if (d.size() < 20)
        return;
    nvme.logRead = true;
    nvme.sprog = le16(d, 0);
    nvme.sstat = le16(d, 2);
    nvme.scdw10 = le32(d, 4);
}

void decodeAtaIdentify(const QByteArray &d, DeviceFacts &f)
{
    if (d.size() < 512)
        return;
    f.ata.read = true;
    // Keeps the whole sector, words 0 to 255, so that word() can serve later questions without
    // asking the drive again.
    f.ata.identify = d.left(512);
    // ATA offsets are word numbers times two: the serial starts at word 10, the firmware at word
    // 23 and the model at word 27.
    f.serial = identifyText(d, 20, 20, true);
    f.firmware = identifyText(d, 46, 8, true);
    f.model = identifyText(d, 54, 40, true);
}

void decodeScsiSupportedOperations(const QByteArray &d, ScsiFacts &scsi)
{
    if (d.size() < 4)
        return;
    const int length = int(be32(d, 0));
    const int end = std::min(int(d.size()), 4 + length);
    scsi.read = true;
    // Descriptors are 8 bytes, or 20 with timeouts; one cut off by the end of the data is not
    // read.
    for (int at = 4; at + 8 <= end;) {
        const uint8_t opcode = uint8_t(d[at]);
        const uint16_t sa = uint16_t(uint8_t(d[at + 2]) << 8 | uint8_t(d[at + 3]));
        const uint8_t flags = uint8_t(d[at + 5]);
        // Packs opcode and service action into one number: 0x48 with action 3 gives 0x480003.
        // Without the service action flag the low half is 0, whatever the action bytes hold.
        scsi.operations.append(uint32_t(opcode) << 16 | ((flags & 0x1) ? sa : 0));
        at += 8 + ((flags & 0x2) ? 12 : 0); // CTDP: a timeouts descriptor follows
    }
}

// Reads the binary header alone. For version 2 dataOffset stays unset here, because that offset is
// in the JSON area that decodeLuks2Json reads. An unknown version is still reported as present,
// with no sizes or UUID.
LuksFacts decodeLuksHeader(const QByteArray &d)
{
    LuksFacts l;
    static const char magic[] = {'L', 'U', 'K', 'S', char(0xba), char(0xbe)};
    if (d.size() < 512 || std::memcmp(d.constData(), magic, 6) != 0)
        return l;
    l.present = true;
    l.version = int(uint8_t(d[6]) << 8 | uint8_t(d[7]));
    if (l.version == 1) {
        // payload-offset in 512-byte sectors at 104; the UUID at 168
        l.dataOffset = uint64_t(be32(d, 104)) * 512;
        l.headerSize = l.dataOffset;
        // Going through the raw pointer ends the string at the first NUL, which leaves out the
        // padding of the 40-byte field.
        l.uuid = QString::fromLatin1(d.mid(168, 40).constData()).trimmed();
    } else if (l.version == 2) {
        l.headerSize = be64(d, 8);
        l.uuid = QString::fromLatin1(d.mid(168, 40).constData()).trimmed();
    }
    return l;
}

// Needs headerSize already set by decodeLuksHeader, and sets dataOffset to the first byte after
// the headers and keyslots. Text that does not parse gives an empty object, which leads to the
// fallback at the end with a keyslot size of 0.
void decodeLuks2Json(const QByteArray &json, LuksFacts &l)
{
    // The JSON area is padded with NULs, and the parser would reject the text with them attached.
    const qsizetype end = json.indexOf('\0');
    const QByteArray text = end < 0 ? json : json.left(end);
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    // The encrypted data starts at the lowest segment offset; everything
    // before it is the two headers and the keyslot area.
    const QJsonObject segments = root.value(QLatin1String("segments")).toObject();
    uint64_t lowest = 0;
    for (auto it = segments.begin(); it != segments.end(); ++it) {
        bool ok = false;
        // LUKS2 writes 64-bit numbers as JSON strings, since a JSON number held as a double loses
        // precision above 2^53. Hence toString before the conversion.
        const uint64_t off = it.value().toObject().value(QLatin1String("offset")).toString().toULongLong(&ok);
        if (ok && (lowest == 0 || off < lowest))
            lowest = off;
    }
    // The keyslot areas must lie before it too; take the end of the last one
    // when a header puts them elsewhere.
    uint64_t keyEnd = 0;
    const QJsonObject slots = root.value(QLatin1String("keyslots")).toObject();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        const QJsonObject area = it.value().toObject().value(QLatin1String("area")).toObject();
        const uint64_t end = area.value(QLatin1String("offset")).toString().toULongLong()
                             + area.value(QLatin1String("size")).toString().toULongLong();
        keyEnd = std::max(keyEnd, end);
    }
    // For the fallback below: with 16384-byte headers and a keyslots_size of 16744448 it gives 2 *
    // 16384 + 16744448 = 16777216, or 16 MiB.
    const uint64_t keysValue =
        root.value(QLatin1String("config")).toObject().value(QLatin1String("keyslots_size")).toString().toULongLong();
    // Without a segment (a header kept apart from its data) the headers and
    // keyslots are all there is.
    l.dataOffset = lowest != 0 ? std::max(lowest, keyEnd) : std::max(keyEnd, 2 * l.headerSize + keysValue);
}

// Works in two reads: the first 4096 bytes identify the container, and for LUKS2 a second read
// covers the binary header and its JSON. If the second one falls short, the container is still
// reported, but without a dataOffset.
LuksFacts readLuksHeader(DeviceChannel &channel)
{
    QByteArray head(4096, '\0');
    if (channel.readAt(0, head.data(), int(head.size())) < 512)
        return {};
    LuksFacts l = decodeLuksHeader(head);
    if (l.version != 2 || l.headerSize <= 4096)
        return l;
    // LUKS2 header sizes are 16 KiB to 4 MiB.
    constexpr uint64_t kMaxHeader = 4u << 20;
    // The size comes from the disk, so it is capped before it decides how much memory to allocate;
    // the cap also keeps the value within int.
    const int size = int(std::min<uint64_t>(l.headerSize, kMaxHeader));
    QByteArray whole(size, '\0');
    // The binary header fills the first 4096 bytes and the JSON text starts right after it.
    if (channel.readAt(0, whole.data(), size) == size)
        decodeLuks2Json(whole.mid(4096), l);
    return l;
}

// Finds the ATA registers that a translation layer returns in sense data. Fixed-format sense (70h,
// 71h) and data without the descriptor give a result with present false, which callers must check
// before using the registers.
AtaReturn ataReturnFromSense(const QByteArray &sense)
{
    AtaReturn r;
    if (sense.size() < 8)
        return r;
    const uint8_t code = uint8_t(sense[0]) & 0x7f;
    if (code == 0x72 || code == 0x73) {
        // Descriptor format: look for the ATA status return descriptor (09h).
        const int total = std::min(int(sense.size()), 8 + int(uint8_t(sense[7])));
        for (int at = 8; at + 2 <= total;) {
            const uint8_t type = uint8_t(sense[at]), len = uint8_t(sense[at + 1]);
            if (type == 0x09 && at + 14 <= total) {
                const auto b = [&](int i) { return uint64_t(uint8_t(sense[at + i])); };
                r.present = true;
                r.error = uint8_t(b(3));
                r.count = uint16_t(b(4) << 8 | b(5));
                // The descriptor interleaves the two halves of the 48-bit LBA: bytes 7, 9 and 11
                // hold bits 0 to 23, and bytes 6, 8 and 10 hold bits 24 to 47.
                r.lba = b(7) | b(9) << 8 | b(11) << 16 | b(6) << 24 | b(8) << 32 | b(10) << 40;
                r.device = uint8_t(b(12));
                r.status = uint8_t(b(13));
                return r;
            }
            // The length byte does not count the type and itself, hence the 2. This also moves the
            // loop forward when the length is 0.
            at += 2 + len;
        }
    }
    return r;
}

// Builds the 16-byte SCSI command that carries an ATA command through a translation layer. The
// caller still sets the direction and a data buffer that agree with pioIn and count: IDENTIFY uses
// count 1 and 512 bytes.
QByteArray ataPassThrough16(uint8_t command, uint16_t feature, uint16_t count, uint64_t lba, bool pioIn, bool ck)
{
    QByteArray c(16, '\0');
    c[0] = char(0x85);
    // protocol 4 (PIO data-in) or 3 (non-data), EXTEND for 48-bit commands
    const bool extend = command == 0xB4 || (command >= 0x24 && command <= 0x3F);
    // The protocol sits in bits 4:1 and EXTEND in bit 0: IDENTIFY DEVICE gives 4 << 1 = 0x08, and
    // the sanitize status command gives 3 << 1 | 1 = 0x07.
    c[1] = char((pioIn ? 4 : 3) << 1 | (extend ? 1 : 0));
    // CK_COND, T_DIR from device, BYT_BLOK, T_LENGTH in the count field
    c[2] = char((ck ? 0x20 : 0) | (pioIn ? 0x0e : 0));
    c[3] = char(feature >> 8);
    c[4] = char(feature & 0xff);
    c[5] = char(count >> 8);
    // From here the LBA bytes alternate between the high and low half, the same order in which
    // ataReturnFromSense takes them apart.
    c[6] = char(count & 0xff);
    c[7] = char((lba >> 24) & 0xff);
    c[8] = char(lba & 0xff);
    c[9] = char((lba >> 32) & 0xff);
    c[10] = char((lba >> 8) & 0xff);
    c[11] = char((lba >> 40) & 0xff);
    c[12] = char((lba >> 16) & 0xff);
    c[13] = char(0x40); // LBA mode
    c[14] = char(command);
    return c;
}

// NVMe devices are asked through admin commands and return early. Other block devices get the ATA
// question and then the SCSI one, whatever the first answered, because a bridge may understand
// either or both.
void readDeviceAnswers(DeviceFacts &f, DeviceChannel &channel)
{
    f.privileged = true;
    const int64_t size = channel.size();
    // A negative size means the channel could not tell, so the value from the public pass stays.
    if (size >= 0)
        f.size = size;
    f.logicalBlockSize = channel.logicalBlockSize();
    // Replaces the earlier LUKS answer as a whole, including one that came from the disk service.
    f.luks = readLuksHeader(channel);
    if (f.regularFile)
        return;

    if (f.transport == QLatin1String("nvme")) {
        NvmeAdminCommand id;
        id.opcode = 0x06; // identify, CNS 1: the controller
        id.cdw10 = 1;
        id.data = QByteArray(4096, '\0');
        const int rc = channel.nvmeAdmin(id);
        if (rc != 0) {
            // Negative results are errno values and positive ones are NVMe status codes, so they
            // are worded differently.
            f.nvme.error = rc < 0 ? QString::fromLocal8Bit(std::strerror(-rc))
                                  : QStringLiteral("status 0x%1").arg(rc, 0, 16);
            return;
        }
        decodeNvmeIdentifyController(id.data, f);
        f.nvme.nsid = channel.nvmeNamespace();
        NvmeAdminCommand ns;
        ns.opcode = 0x06; // CNS 0: the namespace
        ns.nsid = f.nvme.nsid;
        ns.data = QByteArray(4096, '\0');
        if (f.nvme.nsid != 0 && channel.nvmeAdmin(ns) == 0)
            decodeNvmeIdentifyNamespace(ns.data, f.nvme);
        // The three bits stand for crypto erase, block erase and overwrite. A controller with none
        // of them is not asked for the log, so logRead stays false and state() gives Unknown.
        if (f.nvme.sanicap & 0x7) {
            NvmeAdminCommand log;
            log.opcode = 0x02; // get log page 81h, 20 bytes (5 dwords)
            log.nsid = 0xffffffff;
            // The dword count is zero-based: 4 in the upper half asks for 5 dwords, the 20 bytes
            // allocated below.
            log.cdw10 = 0x81 | (4u << 16);
            log.data = QByteArray(20, '\0');
            if (channel.nvmeAdmin(log) == 0)
                decodeNvmeSanitizeLog(log.data, f.nvme);
        }
        return;
    }

    // ATA behind libata's or a bridge's translation: IDENTIFY DEVICE.
    ScsiCommand identify;
    identify.cdb = ataPassThrough16(0xEC, 0, 1, 0, true, false);
    identify.direction = ScsiCommand::Direction::FromDevice;
    identify.data = QByteArray(512, '\0');
    const int rc = channel.scsi(identify);
    // A zero return says just that the command was delivered. The status, the length and a buffer
    // that is no longer blank together show that identify data arrived.
    if (rc == 0 && identify.status == 0 && identify.hostStatus == 0 && identify.transferred >= 512
        && identify.data != QByteArray(512, '\0')) {
        decodeAtaIdentify(identify.data, f);
        if (f.ata.sanitizeSupported()) {
            ScsiCommand status;
            status.cdb = ataPassThrough16(0xB4, 0x0000, 0, 0, false, true); // SANITIZE STATUS EXT
            // The SCSI status is not tested: CK_COND asks for the registers in sense data, which
            // comes with a check condition even when the command succeeded.
            if (channel.scsi(status) == 0) {
                const AtaReturn r = ataReturnFromSense(status.sense);
                if (r.present && !r.failed()) {
                    f.ata.sanitizeStatusRead = true;
                    // Bits 15, 14 and 13 of the count register are the flags, and the low 16 bits
                    // of the LBA are the progress in 65536ths: 0x8000 is halfway.
                    f.ata.sanitizeCompleted = r.count & 0x8000;
                    f.ata.sanitizeInProgress = r.count & 0x4000;
                    f.ata.sanitizeFrozen = r.count & 0x2000;
                    f.ata.sanitizeProgress = int(r.lba & 0xffff);
                }
            }
        }
    } else {
        f.ata.error = rc < 0 ? QString::fromLocal8Bit(std::strerror(-rc)) : QStringLiteral("not an ATA device");
    }

    // SCSI devices (and bridges) list what they support.
    ScsiCommand ops;
    ops.cdb = QByteArray(12, '\0');
    // REPORT SUPPORTED OPERATION CODES is service action 0Ch of opcode A3h. Byte 2 stays 0, which
    // asks for the full list without timeouts.
    ops.cdb[0] = char(0xA3);
    ops.cdb[1] = char(0x0C);
    const int alloc = 16384;
    ops.cdb[6] = char((alloc >> 24) & 0xff);
    ops.cdb[7] = char((alloc >> 16) & 0xff);
    ops.cdb[8] = char((alloc >> 8) & 0xff);
    ops.cdb[9] = char(alloc & 0xff);
    ops.direction = ScsiCommand::Direction::FromDevice;
    ops.data = QByteArray(alloc, '\0');
    const int orc = channel.scsi(ops);
    if (orc == 0 && ops.status == 0 && ops.hostStatus == 0 && ops.transferred >= 4) {
        // Cut to what arrived, so the zeros left in the buffer are not decoded as entries for
        // opcode 0.
        decodeScsiSupportedOperations(ops.data.left(ops.transferred), f.scsi);
        // SANITIZE with overwrite, block erase or cryptographic erase. Without one of them the
        // device is not asked about a running sanitize.
        if (f.scsi.supports(0x48, 0x01) || f.scsi.supports(0x48, 0x02) || f.scsi.supports(0x48, 0x03)) {
            ScsiCommand sense = requestSense();
            if (channel.scsi(sense) == 0 && sense.transferred >= 18) {
                const QByteArray &s = sense.data;
                // fixed format: key at 2, ASC/ASCQ at 12/13, progress at 16-17 when SKSV (15 bit 7)
                const uint8_t key = uint8_t(s[2]) & 0x0f;
                // Key 2 with 04h/1Bh means not ready, sanitize in progress. Bytes 16 and 17 count
                // in 65536ths: 40 00 gives 16384, a quarter done.
                if (key == 0x02 && uint8_t(s[12]) == 0x04 && uint8_t(s[13]) == 0x1b) {
                    f.scsi.sanitizeInProgress = true;
                    if (uint8_t(s[15]) & 0x80)
                        f.scsi.sanitizeProgress = int(uint8_t(s[16]) << 8 | uint8_t(s[17]));
                }
            }
        }
    } else {
        f.scsi.error = orc < 0 ? QString::fromLocal8Bit(std::strerror(-orc)) : QStringLiteral("not answered");
    }
    // Word 217 is the rotation rate: 1 means non-rotating and 0 not reported, while a value such
    // as 7200 is a real speed and overrides the earlier guess.
    if (f.ata.read && f.media == MediaType::SataSsd && f.ata.rotational() && f.ata.word(217) > 1)
        f.media = MediaType::RotationalDisk;
    // Comes last so that an emulated disk ends up as Virtual whatever rotation rate it claims. It
    // tests the model the drive itself just reported.
    if (f.ata.read && namesEmulator(QString(), f.model))
        f.media = MediaType::Virtual;
}

ScsiCommand requestSense()
{
    ScsiCommand c;
    c.cdb = QByteArray(6, '\0');
    c.cdb[0] = 0x03;
    // The allocation length matches the buffer below; both have to change together. Byte 1 stays
    // 0, which asks for the fixed format that readDeviceAnswers parses.
    c.cdb[4] = char(252);
    c.direction = ScsiCommand::Direction::FromDevice;
    c.data = QByteArray(252, '\0');
    return c;
}

// Text for people to read; mediaTypeKey gives the language-neutral word for the same value.
QString mediaTypeText(MediaType m)
{
    switch (m) {
    case MediaType::RotationalDisk: return QStringLiteral("机械硬盘");
    case MediaType::SataSsd: return QStringLiteral("SATA 固态硬盘");
    case MediaType::Nvme: return QStringLiteral("NVMe 固态硬盘");
    case MediaType::UsbFlash: return QStringLiteral("U 盘或存储卡");
    case MediaType::Virtual: return QStringLiteral("虚拟磁盘");
    case MediaType::FileImage: return QStringLiteral("映像文件");
    case MediaType::Unknown: break;
    }
    return QStringLiteral("未知");
}

QString mediaTypeKey(MediaType m)
{
    switch (m) {
    case MediaType::RotationalDisk: return QStringLiteral("rotational");
    case MediaType::SataSsd: return QStringLiteral("sata-ssd");
    case MediaType::Nvme: return QStringLiteral("nvme");
    case MediaType::UsbFlash: return QStringLiteral("usb-flash");
    case MediaType::Virtual: return QStringLiteral("virtual");
    case MediaType::FileImage: return QStringLiteral("file");
    case MediaType::Unknown: break;
    }
    return QStringLiteral("unknown");
}

// The result "unknown" covers both a log that could not be read and a reserved state value, so it
// must not be read as "never".
QString sanitizeStateKey(SanitizeState s)
{
    switch (s) {
    case SanitizeState::NeverSanitized: return QStringLiteral("never");
    case SanitizeState::Completed: return QStringLiteral("completed");
    case SanitizeState::InProgress: return QStringLiteral("in-progress");
    case SanitizeState::Failed: return QStringLiteral("failed");
    case SanitizeState::CompletedNoDeallocate: return QStringLiteral("completed-no-deallocate");
    case SanitizeState::Unknown: break;
    }
    return QStringLiteral("unknown");
}

} // namespace platform
