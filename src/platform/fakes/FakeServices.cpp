/*
 * Answers the platform services from tables a test fills in, and notes each request so that the
 * test can check it afterwards. Lookups by path take the longest matching entry, and actions on
 * the desktop report success without doing anything.
 */
#include "platform/fakes/FakeServices.h"

namespace platform::fakes {

QString FakeFileSystem::fileSystemDescription(const QString &path) const
{
    QString best;
    QString type;
    for (auto it = typeUnder.cbegin(); it != typeUnder.cend(); ++it) {
        // With "/" and "/mnt/usb" in the table, "/mnt/usb/a" takes the type of the second,
        // whatever the map's order.
        if (path.startsWith(it.key()) && it.key().size() > best.size()) {
            best = it.key();
            type = it.value();
        }
    }
    return type;
}

bool FakeFileSystem::clearImmutableFlag(const QString &path)
{
    unlocked << path;
    return true;
}

bool FakeFileSystem::listFolder(const QByteArray &folder, QList<QByteArray> *names) const
{
    return systemServices().fileSystem->listFolder(folder, names);
}

bool FakeMounts::mountForPath(const QString &path, MountEntry *out) const
{
    const MountEntry *best = nullptr;
    for (const MountEntry &m : entries) {
        // The added slash keeps "/mnt/usb" from claiming "/mnt/usb2"; "/" needs its own test,
        // since "//" would match no ordinary path.
        if ((path == m.mountPoint || path.startsWith(m.mountPoint + QLatin1Char('/'))
             || m.mountPoint == QLatin1String("/"))
            && (!best || m.mountPoint.size() > best->mountPoint.size()))
            best = &m;
    }
    if (best && out)
        *out = *best;
    return best != nullptr;
}

bool FakeWorkspace::openUrl(const QString &address)
{
    opened << address;
    return true;
}

bool FakeWorkspace::openPath(const QString &path)
{
    opened << path;
    return true;
}

bool FakeWorkspace::revealInFileManager(const QString &path)
{
    revealed << path;
    return true;
}

} // namespace platform::fakes
