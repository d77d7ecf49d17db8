#pragma once

#include "core/diskwipe/FillPlace.h"
#include "core/diskwipe/VolumeRoot.h"

#include <QByteArray>

// The hidden folder ".QXFL" in a place on a volume (its top, or a folder the
// user may write on it: FillPlace) that holds a pass's fill files ".QXFL_<n>". It is opened by descriptor without
// following links and must lie on the volume's own file system, so a link or a mount placed there cannot send the fill
// elsewhere. While open it holds an exclusive lock, which tells a second program (or the start-up clean-up) that a run
// is using it.
namespace diskwipe {

class FillFolder
{
public:
    static constexpr const char *kName = ".QXFL";
    // The error of a fill folder that another user owns: whoever made it
    // can put files in it that the fill would overwrite and its clean-up
    // remove. Not an errno.
    static constexpr int kOwnedByOtherUser = -1;
    // The error when the running user may write no place on the volume.
    // Not an errno.
    static constexpr int kNoPlace = -2;

    FillFolder() = default;
    ~FillFolder();
    FillFolder(FillFolder &&other) noexcept;
    FillFolder &operator=(FillFolder &&other) noexcept;
    FillFolder(const FillFolder &) = delete;
    FillFolder &operator=(const FillFolder &) = delete;

    // Makes the folder (or takes one a killed run left, emptied of its fill
    // files) and locks it. Not valid on failure; error holds the errno
    // (EBUSY when another run holds the folder, EXDEV when it is not on the
    // volume's file system, ELOOP or ENOTDIR when the name is a link or no
    // folder, kOwnedByOtherUser, kNoPlace without a valid place).
    static FillFolder create(const VolumeRoot &root, const FillPlace &place, int *error = nullptr);
    // Opens and locks a folder that exists; not valid when there is none,
    // when it is not on the volume's file system or when a run holds it.
    static FillFolder openExisting(const VolumeRoot &root, const FillPlace &place, int *error = nullptr);

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The full path, for log lines only.
    QByteArray path() const;

    // Creates (truncating) the regular file ".QXFL_<number>" for writing;
    // -1 with errno set on failure.
    int createFile(qint64 number) const;
    static QByteArray fileName(qint64 number);
    // Whether a name is one of ours: ".QXFL_" and digits.
    static bool isFillFileName(const char *name);

    // Removes our fill files and then the folder itself, if it is still the
    // one this object opened and holds nothing else. True when the folder is
    // gone; a folder with other content stays (with that content), false.
    bool removeAll();

private:
    static FillFolder openLocked(const VolumeRoot &root, const FillPlace &place, int *error);

    int m_fd = -1;
    int m_parentFd = -1; // the place's descriptor, owned by the FillPlace
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    QByteArray m_parentPath;
};

} // namespace diskwipe
