#include "core/settings/SettingsFile.h"

#include "core/log/Log.h"
#include "core/settings/Plist.h"
#include "core/settings/SettingsKeys.h"
#include "platform/Paths.h"

#include <QFile>

#include <cstdlib>
#include <mutex>

namespace {

// The file as last read, and what it held. Fonts, links and flags are asked
// for many times while a window is built: a file with the same bytes as the
// last one read is not parsed again. The bytes themselves are read every
// time, so whoever wrote the file meanwhile, however quickly, is seen.
struct ReadCache {
    std::mutex mutex;
    QString path;
    QByteArray bytes;
    bool valid = false;
    std::optional<QVariantMap> dict;
};

ReadCache &readCache()
{
    static ReadCache cache;
    return cache;
}

std::optional<QVariantMap> readSettings(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A bad file is not an empty one: say so, and leave it for the user
        // to see rather than write a one-key file over it.
        if (f.exists())
            Log::write(QStringLiteral("settings file %1 is unreadable or corrupt").arg(path));
        return std::nullopt;
    }
    // One byte over the limit is enough to know the file is too big.
    const QByteArray bytes = f.read(Plist::kMaxBytes + 1);
    ReadCache &cache = readCache();
    std::lock_guard lock(cache.mutex);
    if (cache.valid && cache.path == path && cache.bytes == bytes)
        return cache.dict;
    std::optional<QVariantMap> dict = Plist::dictionaryFromBytes(bytes);
    if (!dict)
        Log::write(QStringLiteral("settings file %1 is unreadable or corrupt").arg(path));
    cache.valid = true;
    cache.path = path;
    cache.bytes = bytes;
    cache.dict = dict;
    return dict;
}

QString text(QLatin1String key)
{
    // A value of another type counts as absent instead of being converted, so a number under a
    // font key gives an empty name.
    const QVariant v = SettingsFile::value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The flags are stored as the texts "1" and "0".
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString SettingsFile::path()
{
    return platform::resourcePath(QStringLiteral("DravoniBase.plist"));
}

QVariant SettingsFile::value(const QString &key)
{
    const std::optional<QVariantMap> dict = readSettings(path());
    if (!dict)
        return QVariant();
    return dict->value(key);
}

bool SettingsFile::setValue(const QString &key, const QVariant &value)
{
    const QString file = path();
    std::optional<QVariantMap> dict = readSettings(file);
    // A missing file stops the write just as a corrupt one does: this never creates the settings
    // file.
    if (!dict) {
        Log::write(QStringLiteral("settings value %1 not stored: the settings file cannot be read").arg(key));
        return false;
    }
    // Insert replaces an existing entry, and the other keys go back as they were loaded. Two
    // overlapping calls would each save their own copy and one change would be lost, hence the
    // main-thread rule.
    dict->insert(key, value);
    return Plist::writeDictionary(file, *dict);
}

qint64 SettingsFile::integerValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QString) {
        // Read like a leading integer: "12abc" is 12, "abc" is 0.
        const QByteArray s = value.toString().trimmed().toUtf8();
        // No digits give 0, and a number beyond 64 bits is clamped to the nearest limit, not
        // wrapped.
        return std::strtoll(s.constData(), nullptr, 10);
    }
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    return ok ? v : 0;
}

qint64 SettingsFile::versionCheck()
{
    return integerValue(value(SettingsKeys::VersionCheck));
}

QString SettingsFile::link(const QString &name)
{
    // The table is a nested dictionary. Its type and then the entry's are checked, so a malformed
    // table or a non-text address reads like a missing link.
    const QVariant links = value(SettingsKeys::Link);
    if (links.typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariant v = links.toMap().value(name);
    if (v.typeId() != QMetaType::QString)
        return QString();
    return v.toString();
}

QString SettingsFile::regularFontName()
{
    return text(SettingsKeys::FontRegular);
}
QString SettingsFile::lightFontName()
{
    return text(SettingsKeys::FontLight);
}
QString SettingsFile::boldFontName()
{
    return text(SettingsKeys::FontBold);
}
bool SettingsFile::setRegularFontName(const QString &family)
{
    return setValue(SettingsKeys::FontRegular, family);
}
bool SettingsFile::setLightFontName(const QString &family)
{
    return setValue(SettingsKeys::FontLight, family);
}
bool SettingsFile::setBoldFontName(const QString &family)
{
    return setValue(SettingsKeys::FontBold, family);
}

bool SettingsFile::wipeFileHistory()
{
    // Going through integerValue accepts the text "1" that the setter stores as well as a real
    // integer or boolean; a missing key reads as false.
    return integerValue(value(SettingsKeys::WipeFileHistory)) != 0;
}
bool SettingsFile::setWipeFileHistory(bool unseen)
{
    return setValue(SettingsKeys::WipeFileHistory, flagText(unseen));
}
bool SettingsFile::wipeVolumeHistory()
{
    return integerValue(value(SettingsKeys::WipeVolumeHistory)) != 0;
}
bool SettingsFile::setWipeVolumeHistory(bool unseen)
{
    return setValue(SettingsKeys::WipeVolumeHistory, flagText(unseen));
}

QString SettingsFile::redirectUserName()
{
    return value(SettingsKeys::UserName).toString();
}
