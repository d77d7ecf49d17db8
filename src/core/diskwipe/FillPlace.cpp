#include "core/diskwipe/FillPlace.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskwipe {

FillPlace FillPlace::open(const VolumeRoot &root, Kind kind, const QByteArray &where)
{
    FillPlace p;
    switch (kind) {
    case Kind::Top:
        p.m_fd.reset(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
        p.m_path = root.path();
        break;
    case Kind::Home:
        // Links on the way to the home are the user's own setup; where the
        // folder really is gets checked below.
        p.m_fd.reset(::open(where.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        p.m_path = where;
        break;
    case Kind::Shared:
        p.m_fd.reset(::openat(root.fd(), where.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        p.m_path = root.path() + (root.path().endsWith('/') ? "" : "/") + where;
        break;
    }
    if (!p.m_fd.valid())
        return FillPlace();
    dev_t dev = 0;
    quint64 mountId = 0;
    struct stat st = {};
    if (!VolumeRoot::identify(p.m_fd.get(), &dev, &mountId) || dev != root.device() || mountId != root.mountId()
        || ::fstat(p.m_fd.get(), &st) != 0)
        return FillPlace();
    // A home that is not the user's own, or a shared folder from which
    // another user could remove and replace our folder, is no place for it.
    if (kind == Kind::Home && st.st_uid != ::geteuid())
        return FillPlace();
    if (kind == Kind::Shared && ((st.st_mode & S_ISVTX) == 0 || (st.st_mode & S_IWOTH) == 0))
        return FillPlace();
    return p;
}

std::vector<FillPlace> FillPlace::all(const VolumeRoot &root)
{
    std::vector<FillPlace> places;
    if (!root.isValid())
        return places;
    auto add = [&places](FillPlace p) {
        if (!p.isValid())
            return;
        struct stat st = {};
        struct stat seen = {};
        ::fstat(p.fd(), &st);
        for (const FillPlace &q : std::as_const(places)) {
            if (::fstat(q.fd(), &seen) == 0 && seen.st_ino == st.st_ino)
                return;
        }
        places.push_back(std::move(p));
    };
    add(open(root, Kind::Top, QByteArray()));
    const QByteArray home = platform::homeFolder();
    if (home.startsWith('/'))
        add(open(root, Kind::Home, home));
    for (const QByteArray &shared : platform::sharedTemporaryFolders())
        add(open(root, Kind::Shared, shared));
    return places;
}

bool FillPlace::writable() const
{
    return ::faccessat(m_fd.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

FillPlace FillPlace::choose(const VolumeRoot &root)
{
    for (FillPlace &p : all(root)) {
        if (p.writable())
            return std::move(p);
    }
    return FillPlace();
}

} // namespace diskwipe
