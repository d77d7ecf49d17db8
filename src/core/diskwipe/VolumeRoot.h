#pragma once

#include <QByteArray>

#include <sys/types.h>

// The top folder of one mounted file system, held open by descriptor so that
// everything the wipe makes is made relative to it. It opens only what the
// kernel's mount table lists as a mount point under exactly that path: a link,
// a renamed folder or an ordinary folder of the same name cannot stand in.
namespace diskwipe {

class VolumeRoot
{
public:
    VolumeRoot() = default;
    ~VolumeRoot();
    VolumeRoot(VolumeRoot &&other) noexcept;
    VolumeRoot &operator=(VolumeRoot &&other) noexcept;
    VolumeRoot(const VolumeRoot &) = delete;
    VolumeRoot &operator=(const VolumeRoot &) = delete;

    // Opens the mount point (an absolute path in the system's bytes). On
    // failure the result is not valid and error holds the errno (EINVAL for
    // a folder that is not a mount point of its own).
    static VolumeRoot open(const QByteArray &mountPoint, int *error = nullptr);

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    dev_t device() const { return m_dev; }
    quint64 mountId() const { return m_mountId; }
    const QByteArray &path() const { return m_path; }

    // The device and mount of the descriptor; false when statx cannot tell.
    static bool identify(int fd, dev_t *dev, quint64 *mountId, bool *isMountRoot = nullptr);

private:
    int m_fd = -1;
    dev_t m_dev = 0;
    quint64 m_mountId = 0;
    QByteArray m_path;
};

} // namespace diskwipe
