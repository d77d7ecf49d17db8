#pragma once

#include "core/diskwipe/VolumeRoot.h"
#include "core/erasure/ScopedFd.h"

#include <QByteArray>
#include <vector>

// The folder on a volume that holds the fill folder. The volume's top when
// the running user may write it; else the user's home when it lies on that
// file system; else a folder every user may write and only an entry's owner
// may remove from (/var/tmp) on it. Held open by descriptor and checked to be
// on the volume's own mount, so the fill cannot land on another volume.
namespace diskwipe {

class FillPlace
{
public:
    // The first place on the volume the running user may write; not valid
    // when there is none.
    static FillPlace choose(const VolumeRoot &root);
    // Every place on the volume where a run of this user may have left a
    // fill folder, writable now or not.
    static std::vector<FillPlace> all(const VolumeRoot &root);

    bool isValid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // The full path, for log lines and messages only.
    const QByteArray &path() const { return m_path; }

private:
    enum class Kind { Top, Home, Shared };
    static FillPlace open(const VolumeRoot &root, Kind kind, const QByteArray &where);
    bool writable() const;

    ScopedFd m_fd;
    QByteArray m_path;
};

} // namespace diskwipe
