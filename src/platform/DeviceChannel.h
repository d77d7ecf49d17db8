#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// The commands a whole block device answers beside reads and writes: NVMe
// admin commands, SCSI commands (which also carry ATA commands through the
// SCSI/ATA translation of libata and USB bridges), and the block layer's own
// requests. Each needs administrator rights on Linux. This is the seam the
// device facts and the purge methods talk through: the Linux one issues the
// ioctls, a test hands recorded answers of devices no emulator provides.
namespace platform {

struct NvmeAdminCommand {
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t cdw10 = 0, cdw11 = 0, cdw12 = 0, cdw13 = 0, cdw14 = 0, cdw15 = 0;
    bool dataIn = true;     // the controller fills data (identify, log pages)
    QByteArray data;        // its size is the transfer length
    uint32_t result = 0;    // completion dword 0
    uint32_t timeoutMs = 0; // 0: the driver's default
};

struct ScsiCommand {
    enum class Direction { None, FromDevice, ToDevice };
    QByteArray cdb;
    Direction direction = Direction::None;
    QByteArray data;    // to the device, or the buffer the device fills (its size is the length asked)
    QByteArray sense;   // what the device said when it did not simply succeed
    int status = 0;     // SCSI status byte (0 good, 2 check condition)
    int hostStatus = 0; // the adapter's: non-zero when the command never reached the device
    int driverStatus = 0;
    int transferred = 0; // bytes the device sent back
    uint32_t timeoutMs = 60000;
};

class DeviceChannel
{
public:
    virtual ~DeviceChannel() = default;

    // 0 when the controller completed the command with success, the NVMe
    // status field (> 0) when it refused, -errno when the command could not
    // be sent at all.
    virtual int nvmeAdmin(NvmeAdminCommand &command) = 0;
    // The namespace the node is (NVME_IOCTL_ID); 0 when it is no NVMe namespace.
    virtual uint32_t nvmeNamespace() = 0;
    // 0 when the command was sent and answered (look at status and sense),
    // -errno when it could not be sent.
    virtual int scsi(ScsiCommand &command) = 0;
    // Drops what the kernel cached of the device, so the next read comes from it.
    virtual int flushBuffers() = 0;
    // Reads length bytes at offset past the page cache; fewer bytes back
    // (or an error) when the device ends or fails.
    virtual int readAt(uint64_t offset, char *buffer, int length) = 0;
    // Writes at offset and flushes to the medium (used only by the crypto
    // erase of a LUKS header); the count written or -errno.
    virtual int writeAt(uint64_t offset, const char *buffer, int length) = 0;
    virtual int sync() = 0;
    // The size the kernel reports now, -errno when the device has gone.
    virtual int64_t size() = 0;
    virtual int logicalBlockSize() = 0;
};

// Opens a block device (or, for what only a LUKS container needs, a regular
// file) without following a link at its last name; writable when asked.
// Empty with error set when it cannot be opened or is neither.
std::unique_ptr<DeviceChannel> openDeviceChannel(const QString &node, bool writable, QString *error);

} // namespace platform
