/*
 * Converts a run report to JSON and back. The keys written by toJson and read by fromJson have to
 * match, because a missing key raises no error and just leaves a default value. Values that are
 * not known are either left out or written as an empty string or -1, and read back as the same.
 * After reading the current layout, fromJson brings older layouts up to date, which relies on the
 * media, volume and items having been read already.
 */
#include "core/history/RunReport.h"

#include <QJsonArray>

namespace {

QString stamp(const QDateTime &t)
{
    // Fixing the offset makes the text carry it, as in "2027-01-04T19:54:13.000+08:00", so the
    // same instant is read back in any time zone. Milliseconds are kept so that a report compares
    // equal after a round trip. An invalid time becomes an empty string, which reads back as
    // invalid.
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString();
}

QString text(const QJsonObject &o, const char *key)
{
    // A missing key and a value that is not a string both give an empty string.
    return o.value(QLatin1String(key)).toString();
}

qint64 number(const QJsonObject &o, const char *key, qint64 otherwise)
{
    // JSON has one number type, so isDouble holds for whole numbers too. The fallback lets a
    // caller tell a missing value from a stored 0. Going through double is exact up to 2^53, about
    // 9 PB when the number is a size in bytes.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint64(v.toDouble()) : otherwise;
}

QStringList texts(const QJsonValue &v)
{
    QStringList out;
    // An element that is not a string becomes an empty one, so the count and order of the list are
    // kept; a value that is not an array gives an empty list.
    for (const auto &e : v.toArray())
        out << e.toString();
    return out;
}

QJsonObject mediumJson(const RunReport::Medium &m)
{
    QJsonObject d;
    d.insert(QStringLiteral("node"), m.node);
    d.insert(QStringLiteral("disk"), m.disk);
    d.insert(QStringLiteral("type"), m.type);
    d.insert(QStringLiteral("vendor"), m.vendor);
    d.insert(QStringLiteral("model"), m.model);
    d.insert(QStringLiteral("serial"), m.serial);
    d.insert(QStringLiteral("size"), m.size);
    d.insert(QStringLiteral("interface"), m.interfaceName);
    if (!m.backingFile.isEmpty())
        d.insert(QStringLiteral("backingFile"), m.backingFile);
    return d;
}

RunReport::Medium mediumOf(const QJsonObject &d)
{
    RunReport::Medium m;
    m.node = text(d, "node");
    // An entry without a "disk" key takes its node as the disk. The test is for the key, so a disk
    // stored as empty stays empty.
    m.disk = d.contains(QLatin1String("disk")) ? text(d, "disk") : m.node;
    m.type = text(d, "type");
    m.vendor = text(d, "vendor");
    m.model = text(d, "model");
    m.serial = text(d, "serial");
    m.size = number(d, "size", -1);
    m.interfaceName = text(d, "interface");
    m.backingFile = text(d, "backingFile");
    return m;
}

} // namespace

// QJsonObject keeps its keys sorted, so the order of the inserts here does not affect the stored
// text.
QJsonObject RunReport::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), kind);
    QJsonObject standard;
    standard.insert(QStringLiteral("index"), standardIndex);
    standard.insert(QStringLiteral("name"), standardName);
    standard.insert(QStringLiteral("passes"), QJsonArray::fromStringList(passes));
    o.insert(QStringLiteral("standard"), standard);
    o.insert(QStringLiteral("passesWritten"), passesWritten);
    QJsonObject verify;
    verify.insert(QStringLiteral("requested"), verifyRequested);
    verify.insert(QStringLiteral("method"), verificationMethod);
    verify.insert(QStringLiteral("result"), verification);
    o.insert(QStringLiteral("verification"), verify);
    o.insert(QStringLiteral("started"), stamp(started));
    o.insert(QStringLiteral("ended"), stamp(ended));
    // Derived from the two times for whoever reads the JSON; fromJson skips it, as
    // durationSeconds() works it out again. It is -1 when either time is invalid.
    o.insert(QStringLiteral("durationSeconds"), durationSeconds());
    o.insert(QStringLiteral("host"), host);
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("organisation"), organisation);
    o.insert(QStringLiteral("operator"), operatorName);
    o.insert(QStringLiteral("validator"), validator);
    o.insert(QStringLiteral("destination"), destination);
    QJsonObject tool;
    tool.insert(QStringLiteral("name"), toolName);
    tool.insert(QStringLiteral("version"), toolVersion);
    tool.insert(QStringLiteral("build"), toolBuild);
    o.insert(QStringLiteral("tool"), tool);
    o.insert(QStringLiteral("outcome"), outcome);
    o.insert(QStringLiteral("reason"), reason);
    // Left out when both parts are empty; fromJson then reads two empty strings, which is the same
    // state.
    if (!volumeName.isEmpty() || !volumeDevice.isEmpty()) {
        QJsonObject volume;
        volume.insert(QStringLiteral("name"), volumeName);
        volume.insert(QStringLiteral("device"), volumeDevice);
        o.insert(QStringLiteral("volume"), volume);
    }
    o.insert(QStringLiteral("caveats"), QJsonArray::fromStringList(caveats));
    QJsonArray media;
    // The local array hides the member of the same name, hence this->.
    for (const Medium &m : this->media)
        media.append(mediumJson(m));
    o.insert(QStringLiteral("media"), media);
    QJsonArray list;
    for (const Item &i : items) {
        QJsonObject e;
        e.insert(QStringLiteral("path"), i.path);
        e.insert(QStringLiteral("size"), i.size);
        e.insert(QStringLiteral("result"), i.result);
        // The optional keys of an item are left out when they hold their default, and fromJson
        // puts that default back.
        if (!i.outcome.isEmpty())
            e.insert(QStringLiteral("outcome"), i.outcome);
        if (!i.reason.isEmpty())
            e.insert(QStringLiteral("reason"), i.reason);
        if (!i.verification.isEmpty())
            e.insert(QStringLiteral("verification"), i.verification);
        // 0 is a known count and is written; -1 means not known and is left out.
        if (i.passesWritten >= 0)
            e.insert(QStringLiteral("passesWritten"), i.passesWritten);
        if (!i.caveats.isEmpty())
            e.insert(QStringLiteral("caveats"), QJsonArray::fromStringList(i.caveats));
        if (!i.traces.isEmpty()) {
            QJsonObject t;
            for (auto it = i.traces.cbegin(); it != i.traces.cend(); ++it)
                t.insert(it.key(), it.value());
            e.insert(QStringLiteral("traces"), t);
        }
        list.append(e);
    }
    o.insert(QStringLiteral("items"), list);
    // The level is written even when it is empty, because fromJson takes a missing level to mean
    // "Clear".
    QJsonObject level{{QStringLiteral("level"), sanitization}};
    if (!method.isEmpty())
        level.insert(QStringLiteral("method"), method);
    o.insert(QStringLiteral("sanitization"), level);
    return o;
}

RunReport RunReport::fromJson(const QJsonObject &o)
{
    // Nothing here can fail: an empty object gives empty texts and lists, zero counts, invalid
    // times and the level "Clear".
    RunReport r;
    r.kind = text(o, "kind");
    const QJsonObject standard = o.value(QStringLiteral("standard")).toObject();
    r.standardIndex = standard.value(QStringLiteral("index")).toInt();
    r.standardName = text(standard, "name");
    r.passes = texts(standard.value(QStringLiteral("passes")));
    r.passesWritten = o.value(QStringLiteral("passesWritten")).toInt();
    const QJsonObject verify = o.value(QStringLiteral("verification")).toObject();
    // Reads as false when the key is missing, unlike the member's own default of true.
    r.verifyRequested = verify.value(QStringLiteral("requested")).toBool();
    r.verificationMethod = text(verify, "method");
    r.verification = text(verify, "result");
    r.started = QDateTime::fromString(text(o, "started"), Qt::ISODateWithMs);
    r.ended = QDateTime::fromString(text(o, "ended"), Qt::ISODateWithMs);
    r.host = text(o, "host");
    r.user = text(o, "user");
    r.organisation = text(o, "organisation");
    r.operatorName = text(o, "operator");
    r.validator = text(o, "validator");
    r.destination = text(o, "destination");
    const QJsonObject tool = o.value(QStringLiteral("tool")).toObject();
    r.toolName = text(tool, "name");
    r.toolVersion = text(tool, "version");
    r.toolBuild = text(tool, "build");
    r.outcome = text(o, "outcome");
    r.reason = text(o, "reason");
    const QJsonObject volume = o.value(QStringLiteral("volume")).toObject();
    r.volumeName = text(volume, "name");
    r.volumeDevice = text(volume, "device");
    r.caveats = texts(o.value(QStringLiteral("caveats")));
    for (const auto &v : o.value(QStringLiteral("media")).toArray())
        r.media.append(mediumOf(v.toObject()));
    for (const auto &v : o.value(QStringLiteral("items")).toArray()) {
        const QJsonObject e = v.toObject();
        Item i;
        i.path = text(e, "path");
        i.size = number(e, "size", -1);
        i.result = text(e, "result");
        i.outcome = text(e, "outcome");
        i.reason = text(e, "reason");
        i.verification = text(e, "verification");
        // Read through number() rather than toInt(), which would turn a missing count into 0
        // passes instead of -1.
        i.passesWritten = int(number(e, "passesWritten", -1));
        i.caveats = texts(e.value(QStringLiteral("caveats")));
        const QJsonObject t = e.value(QStringLiteral("traces")).toObject();
        for (auto it = t.constBegin(); it != t.constEnd(); ++it)
            i.traces.insert(it.key(), it.value().toInt());
        r.items.append(i);
    }
    // Reports stored before the level was named were all overwrites.
    const QJsonObject level = o.value(QStringLiteral("sanitization")).toObject();
    // The fallback applies when the level is missing or not a string; a stored "none", "Purge" or
    // empty string is kept.
    r.sanitization = level.value(QStringLiteral("level")).toString(QStringLiteral("Clear"));
    r.method = level.value(QStringLiteral("method")).toString();
    // Reports of the first version: a volume wipe's one device, and both
    // wipes under "WipeVolume", told apart by their item's text.
    if (o.contains(QLatin1String("device")) && r.media.isEmpty()) {
        // Reached only when the report lists no media of its own, so newer entries are not
        // doubled. A "device" with just the node "/dev/sdb1" gives one medium with that node as
        // its disk as well, and the volume's device becomes "/dev/sdb1" unless the report already
        // named one.
        const RunReport::Medium m = mediumOf(o.value(QStringLiteral("device")).toObject());
        r.media.append(m);
        if (r.volumeDevice.isEmpty())
            r.volumeDevice = m.node;
    }
    // The first item's text decides: with the free-space prefix the kind changes, while a report
    // whose item starts with "磁盘擦除:" stays "WipeVolume". This has to come after the items are
    // read.
    if (r.kind == QLatin1String("WipeVolume") && !r.items.isEmpty()
        && r.items.first().path.startsWith(QStringLiteral("剩余空间擦除:")))
        r.kind = QStringLiteral("WipeFreeSpace");
    return r;
}
