#pragma once

#include "platform/DeviceChannel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// What one whole device can do about its own erasure: what the drive is
// (platform/Drives.h, from the kernel and the desktop's disk service) and
// what the device itself answers (NVMe identify and log pages, ATA IDENTIFY
// DEVICE, SCSI REPORT SUPPORTED OPERATION CODES, the LUKS header it holds).
// The device's own answers need administrator rights; without them only what
// the drive reader says is filled in and each block says why not.
namespace platform {

enum class MediaType { Unknown, RotationalDisk, SataSsd, Nvme, UsbFlash, Virtual, FileImage };

// NVMe sanitize status (log page 81h, SSTAT bits 2:0).
enum class SanitizeState { Unknown, NeverSanitized, Completed, InProgress, Failed, CompletedNoDeallocate };

struct NvmeFacts {
    bool read = false; // the controller answered identify
    QString error;     // why not
    uint32_t nsid = 0;
    uint16_t oacs = 0;    // optional admin commands: bit 1 Format NVM, bit 2 firmware, bit 9? (see sanicap)
    uint8_t fna = 0;      // format NVM attributes: bit 0 all namespaces, bit 1 secure erase all, bit 2 crypto erase
    uint32_t sanicap = 0; // sanitize capabilities: bit 0 crypto, bit 1 block erase, bit 2 overwrite
    uint8_t dlfeat = 0;   // what a deallocated block reads as: bits 2:0 1 zeroes, 2 ones
    uint8_t flbas = 0;    // the namespace's formatted LBA size index (bits 3:0)
    bool formatSupported() const { return oacs & 0x2; }
    bool cryptoFormatSupported() const { return fna & 0x4; }
    bool sanitizeCrypto() const { return sanicap & 0x1; }
    bool sanitizeBlock() const { return sanicap & 0x2; }
    bool sanitizeOverwrite() const { return sanicap & 0x4; }
    // The sanitize status log; readable only where sanitize is supported.
    bool logRead = false;
    uint16_t sprog = 0; // progress of a running sanitize, of 65536
    uint16_t sstat = 0;
    uint32_t scdw10 = 0; // the command dword 10 of the last sanitize started
    SanitizeState state() const;
};

struct AtaFacts {
    bool read = false; // the drive answered IDENTIFY DEVICE
    QString error;
    QByteArray identify; // the 512 bytes, little-endian words
    uint16_t word(int i) const;
    bool securitySupported() const { return word(82) & 0x2 && word(128) & 0x1; }
    bool securityEnabled() const { return word(128) & 0x2; }
    bool securityLocked() const { return word(128) & 0x4; }
    bool securityFrozen() const { return word(128) & 0x8; }
    bool securityCountExpired() const { return word(128) & 0x10; }
    bool enhancedEraseSupported() const { return word(128) & 0x20; }
    int eraseMinutes() const;         // word 89; 0 when not reported
    int enhancedEraseMinutes() const; // word 90
    bool sanitizeSupported() const { return word(59) & 0x1000; }
    bool sanitizeCrypto() const { return sanitizeSupported() && (word(59) & 0x2000); }
    bool sanitizeOverwrite() const { return sanitizeSupported() && (word(59) & 0x4000); }
    bool sanitizeBlock() const { return sanitizeSupported() && (word(59) & 0x8000); }
    bool rotational() const { return word(217) != 1; } // nominal media rotation rate 1: not rotating
    // SANITIZE STATUS EXT, asked when sanitize is supported.
    bool sanitizeStatusRead = false;
    bool sanitizeInProgress = false;
    bool sanitizeFrozen = false;
    bool sanitizeCompleted = false; // the last sanitize completed without error
    int sanitizeProgress = 0;       // of 65536
};

struct ScsiFacts {
    bool read = false; // the device answered REPORT SUPPORTED OPERATION CODES
    QString error;
    QList<uint32_t> operations; // opcode << 16 | service action (0 without one)
    bool supports(uint8_t opcode, uint16_t serviceAction) const
    {
        return operations.contains(uint32_t(opcode) << 16 | serviceAction);
    }
    bool sanitizeOverwrite() const { return supports(0x48, 0x01); }
    bool sanitizeBlock() const { return supports(0x48, 0x02); }
    bool sanitizeCrypto() const { return supports(0x48, 0x03); }
    bool sanitizeInProgress = false; // REQUEST SENSE said so
    int sanitizeProgress = 0;        // of 65536
};

struct LuksFacts {
    bool present = false; // a LUKS header at the start
    int version = 0;
    uint64_t headerSize = 0; // LUKS2: one binary header plus its JSON area
    uint64_t dataOffset = 0; // where the encrypted data begins: everything before is headers and key material
    QString uuid;
};

struct DeviceFacts {
    QString node;       // the canonical node ("/dev/nvme0n1"), or a file's path
    QString kernelName; // "nvme0n1", "sda", "loop3"
    bool exists = false;
    bool wholeDevice = false; // not a partition
    bool regularFile = false; // a LUKS container kept in a file
    MediaType media = MediaType::Unknown;
    QString transport;   // "nvme", "sata", "usb", "virtio", "loop", "scsi", ...
    QString backingFile; // a loop device's image
    QString model;
    QString serial;
    QString firmware;
    int64_t size = -1;
    int logicalBlockSize = 512;
    bool removable = false;
    bool rotational = false;
    bool discard = false;     // the block layer forwards discards (queue/discard_max_bytes)
    bool writeZeroes = false; // the device zeroes ranges itself (queue/write_zeroes_max_bytes)
    // UDisks2 says it can run ATA SECURITY ERASE UNIT (Drive.Ata), and what it knows of it.
    bool udisksAta = false;
    bool udisksSecurityFrozen = false;
    int udisksEraseMinutes = 0;
    int udisksEnhancedEraseMinutes = 0;
    bool privileged = false; // the device itself was asked
    QString privilegeNote;   // why it could not be
    NvmeFacts nvme;
    AtaFacts ata;
    ScsiFacts scsi;
    LuksFacts luks;
    // The identity the confirmation names and the helper checks again: the
    // serial, or for a device without one (loop, file) what it is backed by.
    QString identityKey() const;
};

// Reads what the drive reader knows of node and the LUKS header this user
// may read (no rights needed). A partition or a link is answered for what it
// is; callers name the whole device.
DeviceFacts readPublicFacts(const QString &node);
// Adds what the device answers through channel (rights needed).
void readDeviceAnswers(DeviceFacts &facts, DeviceChannel &channel);

// The decoders, for the recorded answers in the tests as for real devices.
void decodeNvmeIdentifyController(const QByteArray &data, DeviceFacts &facts);
void decodeNvmeIdentifyNamespace(const QByteArray &data, NvmeFacts &nvme);
void decodeNvmeSanitizeLog(const QByteArray &data, NvmeFacts &nvme);
void decodeAtaIdentify(const QByteArray &data, DeviceFacts &facts);
void decodeScsiSupportedOperations(const QByteArray &data, ScsiFacts &scsi);
LuksFacts decodeLuksHeader(const QByteArray &first4k);
// LUKS2's JSON area: where the data segment begins, past every keyslot area.
void decodeLuks2Json(const QByteArray &json, LuksFacts &luks);
// The header of a LUKS container as the channel reads it; present false when none.
LuksFacts readLuksHeader(DeviceChannel &channel);

// The ATA status return descriptor of a pass-through command's sense data.
struct AtaReturn {
    bool present = false;
    uint8_t error = 0, status = 0, device = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    bool failed() const { return status & 0x01 || error != 0; }
};
AtaReturn ataReturnFromSense(const QByteArray &sense);
// The ATA PASS-THROUGH (16) command block for a command; dataIn 512 bytes
// for PIO data-in commands, none otherwise. ck asks for the registers back.
QByteArray ataPassThrough16(uint8_t command, uint16_t feature, uint16_t count, uint64_t lba, bool pioIn, bool ck);

// REQUEST SENSE with room for fixed-format sense data: how a SCSI device
// tells the progress of a sanitize it runs.
ScsiCommand requestSense();

// Chinese names for the screens and the command line.
QString mediaTypeText(MediaType media);
QString mediaTypeKey(MediaType media); // "rotational", "sata-ssd", "nvme", "usb-flash", "virtual", "file"
QString sanitizeStateKey(SanitizeState s);

} // namespace platform
