#pragma once

// Small trees for the uninstaller's tests: files with content, bundles with
// an Info.plist in either form, desktop entries.

#include "core/settings/Plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>

namespace Fixture {

inline bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline bool writeBinaryPlist(const QString &path, const QVariantMap &dict)
{
    plist_t root = nullptr;
    const QByteArray xml = Plist::toXml(dict);
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return false;
    char *bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    plist_free(root);
    const bool ok = bin && write(path, QByteArray(bin, int(len)));
    free(bin);
    return ok;
}

// A bundle folder with its Info.plist (XML unless binary) and a file of size bytes.
inline bool bundle(const QString &path, const QVariantMap &info, bool binary = false, int size = 100)
{
    const QString plist = path + QStringLiteral("/Contents/Info.plist");
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
    const bool ok = binary ? writeBinaryPlist(plist, info) : Plist::writeDictionary(plist, info);
    return ok && write(path + QStringLiteral("/Contents/MacOS/program"), QByteArray(size, 'x'));
}

inline QVariantMap info(const QString &name, const QString &id, const QString &version = QStringLiteral("1.0"))
{
    QVariantMap m;
    if (!name.isEmpty())
        m.insert(QStringLiteral("CFBundleName"), name);
    if (!id.isEmpty())
        m.insert(QStringLiteral("CFBundleIdentifier"), id);
    m.insert(QStringLiteral("CFBundleShortVersionString"), version);
    return m;
}

// The blocks du says a path holds, in bytes: the peer our sizes are held to.
inline uint64_t diskUsage(const QString &path)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"), path});
    du.waitForFinished(60000);
    return du.readAllStandardOutput().split('\t').first().toULongLong();
}

// An ELF file with the AppImage type 2 magic, padded to size bytes.
inline QByteArray appImage(int size)
{
    QByteArray b("\x7f"
                 "ELF\x02\x01\x01\x00"
                 "AI\x02",
                 11);
    b += QByteArray(size - b.size(), '\0');
    return b;
}

inline QByteArray desktopEntry(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

} // namespace Fixture
