/*
 * Gives raw access to a block device, or to a regular file standing in for one, through one
 * interface. openDeviceChannel() opens and checks the node, then hands two descriptors to the
 * channel: the main one for commands, writes and cached reads, and an optional O_DIRECT one for
 * aligned reads. Failures come back as negative errno values; device commands can also complete
 * with a status of their own, which the caller must check separately.
 */
#include "platform/DeviceChannel.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// O_DIRECT wants buffers aligned to the logical block; 4 KiB serves every
// block size up to it.
constexpr size_t kAlign = 4096;

class LinuxDeviceChannel final : public DeviceChannel
{
public:
    // Takes ownership of both descriptors and closes them when destroyed. directFd is -1 when
    // direct reads are not available.
    LinuxDeviceChannel(int fd, int directFd, bool block) : m_fd(fd), m_directFd(directFd), m_block(block) {}
    ~LinuxDeviceChannel() override
    {
        if (m_directFd >= 0 && m_directFd != m_fd)
            ::close(m_directFd);
        ::close(m_fd);
    }

    int nvmeAdmin(NvmeAdminCommand &c) override
    {
        // Three kinds of result: a negative errno when the command could not be issued, 0 for
        // success, and a positive NVMe status when the controller refused it.
        if (!m_block)
            return -ENOTTY;
        nvme_admin_cmd cmd{};
        cmd.opcode = c.opcode;
        cmd.nsid = c.nsid;
        cmd.cdw10 = c.cdw10;
        cmd.cdw11 = c.cdw11;
        cmd.cdw12 = c.cdw12;
        cmd.cdw13 = c.cdw13;
        cmd.cdw14 = c.cdw14;
        cmd.cdw15 = c.cdw15;
        cmd.timeout_ms = c.timeoutMs;
        if (!c.data.isEmpty()) {
            // The caller sizes data beforehand, for reads as well as writes; its size is the
            // transfer length, and a read fills it in place.
            cmd.addr = reinterpret_cast<__u64>(c.data.data());
            cmd.data_len = __u32(c.data.size());
        }
        const int rc = ::ioctl(m_fd, NVME_IOCTL_ADMIN_CMD, &cmd);
        if (rc < 0)
            return -errno;
        c.result = cmd.result;
        return rc; // the status field the controller completed with
    }

    uint32_t nvmeNamespace() override
    {
        if (!m_block)
            return 0;
        const int id = ::ioctl(m_fd, NVME_IOCTL_ID);
        return id > 0 ? uint32_t(id) : 0;
    }

    int scsi(ScsiCommand &c) override
    {
        // The command block must hold 1 to 16 bytes, and a file image takes no SCSI commands.
        if (!m_block || c.cdb.isEmpty() || c.cdb.size() > 16)
            return -EINVAL;
        unsigned char sense[64] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmdp = reinterpret_cast<unsigned char *>(c.cdb.data());
        io.cmd_len = static_cast<unsigned char>(c.cdb.size());
        io.sbp = sense;
        io.mx_sb_len = sizeof sense;
        io.timeout = c.timeoutMs;
        switch (c.direction) {
        case ScsiCommand::Direction::None: io.dxfer_direction = SG_DXFER_NONE; break;
        case ScsiCommand::Direction::FromDevice: io.dxfer_direction = SG_DXFER_FROM_DEV; break;
        case ScsiCommand::Direction::ToDevice: io.dxfer_direction = SG_DXFER_TO_DEV; break;
        }
        if (c.direction != ScsiCommand::Direction::None) {
            io.dxferp = c.data.data();
            io.dxfer_len = unsigned(c.data.size());
        }
        if (::ioctl(m_fd, SG_IO, &io) < 0)
            return -errno;
        // A return of 0 means that the command was carried out as a request, not that the device
        // accepted it: a check condition also arrives here, visible in status and sense.
        c.status = io.status;
        c.hostStatus = io.host_status;
        c.driverStatus = io.driver_status;
        c.sense = QByteArray(reinterpret_cast<const char *>(sense), io.sb_len_wr);
        // resid is the part of the buffer left unfilled: 512 bytes asked for with a resid of 476
        // means 36 bytes arrived.
        c.transferred = c.direction == ScsiCommand::Direction::FromDevice ? int(io.dxfer_len) - io.resid : 0;
        return 0;
    }

    int flushBuffers() override
    {
        if (!m_block)
            return ::fdatasync(m_fd) == 0 ? 0 : -errno;
        // On a block device BLKFLSBUF writes out dirty buffers and also drops the cached ones, so
        // later reads go to the device. The fdatasync() used for a file only writes out.
        return ::ioctl(m_fd, BLKFLSBUF, 0) == 0 ? 0 : -errno;
    }

    int readAt(uint64_t offset, char *buffer, int length) override
    {
        // Reads go past the page cache when the descriptor allows it; an
        // unaligned tail (a file image's last bytes) is read through the cache
        // after dropping it.
        const bool aligned = offset % kAlign == 0 && length % int(kAlign) == 0;
        const int fd = aligned && m_directFd >= 0 ? m_directFd : m_fd;
        void *bounce = nullptr;
        // The caller's buffer may have any alignment, so the data goes through an aligned one. The
        // extra kAlign bytes keep the allocation from being empty when length is 0.
        if (::posix_memalign(&bounce, kAlign, size_t(length) + kAlign) != 0)
            return -ENOMEM;
        // This drops only pages already written back; data still dirty from writeAt() stays cached
        // until sync().
        if (fd == m_fd)
            ::posix_fadvise(m_fd, off_t(offset), length, POSIX_FADV_DONTNEED);
        int done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, static_cast<char *>(bounce) + done, size_t(length - done),
                                      off_t(offset + uint64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int e = errno;
                std::free(bounce);
                // Bytes read before the error are still delivered. A caller sees a short count
                // here, and the errno only when nothing was read; the end of the device also gives
                // a short count.
                return done > 0 ? done : -e;
            }
            if (n == 0)
                break;
            done += int(n);
        }
        std::memcpy(buffer, bounce, size_t(done));
        std::free(bounce);
        return done;
    }

    int writeAt(uint64_t offset, const char *buffer, int length) override
    {
        int done = 0;
        while (done < length) {
            // Goes through the cached descriptor, so success means the kernel has the data; sync()
            // is what forces it out. An error after partial progress returns the errno, not the
            // count.
            const ssize_t n = ::pwrite(m_fd, buffer + done, size_t(length - done), off_t(offset + uint64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? -errno : done;
            done += int(n);
        }
        return done;
    }

    int sync() override { return ::fsync(m_fd) == 0 ? 0 : -errno; }

    int64_t size() override
    {
        struct stat st {
        };
        if (::fstat(m_fd, &st) != 0)
            return -errno;
        if (!m_block)
            return st.st_size;
        // The st_size of a block device node does not give its capacity, so the driver is asked.
        uint64_t bytes = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0)
            return -errno;
        return int64_t(bytes);
    }

    int logicalBlockSize() override
    {
        // File images have no sector size to ask for and count as 512, as does a device that does
        // not answer.
        int bytes = 512;
        if (m_block && ::ioctl(m_fd, BLKSSZGET, &bytes) != 0)
            return 512;
        return bytes;
    }

private:
    int m_fd;
    int m_directFd;
    bool m_block;
};

} // namespace

std::unique_ptr<DeviceChannel> openDeviceChannel(const QString &node, bool writable, QString *error)
{
    const QByteArray path = QFile::encodeName(node);
    const int mode = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    // O_NONBLOCK keeps the open from hanging on a FIFO before the type check below can turn it
    // away; it is cleared again once the node is accepted. O_NOFOLLOW makes a final symbolic link
    // fail, so callers must pass a resolved node.
    const int fd = ::open(path.constData(), mode | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        if (error)
            *error = QStringLiteral("not a block device");
        ::close(fd);
        return nullptr;
    }
    // The O_DIRECT descriptor is opened on the same object through
    // /proc/self/fd, so a name swapped meanwhile cannot give another device.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // No O_NOFOLLOW here, because the /proc entry is itself a link. A file system without O_DIRECT
    // support makes this fail, which is not an error: reads then use the main descriptor.
    int direct = ::open(self.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
    struct stat dst {
    };
    // Device and inode must both match those of the checked descriptor; otherwise the direct one
    // is dropped.
    if (direct >= 0 && (::fstat(direct, &dst) != 0 || dst.st_dev != st.st_dev || dst.st_ino != st.st_ino)) {
        ::close(direct);
        direct = -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<LinuxDeviceChannel>(fd, direct, S_ISBLK(st.st_mode));
}

} // namespace platform
