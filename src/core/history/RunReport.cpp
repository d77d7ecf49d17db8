#include "core/history/RunReport.h"

#include <QJsonArray>

namespace {

QString stamp(const QDateTime &t)
{
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString();
}

} // namespace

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
    verify.insert(QStringLiteral("result"), verification);
    o.insert(QStringLiteral("verification"), verify);
    o.insert(QStringLiteral("started"), stamp(started));
    o.insert(QStringLiteral("ended"), stamp(ended));
    o.insert(QStringLiteral("durationSeconds"), durationSeconds());
    o.insert(QStringLiteral("host"), host);
    o.insert(QStringLiteral("user"), user);
    QJsonArray list;
    for (const Item &i : items) {
        QJsonObject e;
        e.insert(QStringLiteral("path"), i.path);
        e.insert(QStringLiteral("size"), i.size);
        e.insert(QStringLiteral("result"), i.result);
        if (!i.reason.isEmpty())
            e.insert(QStringLiteral("reason"), i.reason);
        list.append(e);
    }
    o.insert(QStringLiteral("items"), list);
    QJsonObject level{{QStringLiteral("level"), sanitization}};
    if (!method.isEmpty())
        level.insert(QStringLiteral("method"), method);
    o.insert(QStringLiteral("sanitization"), level);
    if (hasDevice) {
        QJsonObject d;
        d.insert(QStringLiteral("node"), device.node);
        d.insert(QStringLiteral("model"), device.model);
        d.insert(QStringLiteral("serial"), device.serial);
        d.insert(QStringLiteral("size"), device.size);
        o.insert(QStringLiteral("device"), d);
    }
    return o;
}

RunReport RunReport::fromJson(const QJsonObject &o)
{
    RunReport r;
    r.kind = o.value(QStringLiteral("kind")).toString();
    const QJsonObject standard = o.value(QStringLiteral("standard")).toObject();
    r.standardIndex = standard.value(QStringLiteral("index")).toInt();
    r.standardName = standard.value(QStringLiteral("name")).toString();
    for (const QJsonValue &v : standard.value(QStringLiteral("passes")).toArray())
        r.passes << v.toString();
    r.passesWritten = o.value(QStringLiteral("passesWritten")).toInt();
    const QJsonObject verify = o.value(QStringLiteral("verification")).toObject();
    r.verifyRequested = verify.value(QStringLiteral("requested")).toBool();
    r.verification = verify.value(QStringLiteral("result")).toString();
    r.started = QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    r.ended = QDateTime::fromString(o.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
    r.host = o.value(QStringLiteral("host")).toString();
    r.user = o.value(QStringLiteral("user")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("items")).toArray()) {
        const QJsonObject e = v.toObject();
        r.items.append({e.value(QStringLiteral("path")).toString(),
                        qint64(e.value(QStringLiteral("size")).toDouble(-1)),
                        e.value(QStringLiteral("result")).toString(), e.value(QStringLiteral("reason")).toString()});
    }
    // Reports stored before the level was named were all overwrites.
    const QJsonObject level = o.value(QStringLiteral("sanitization")).toObject();
    r.sanitization = level.value(QStringLiteral("level")).toString(QStringLiteral("Clear"));
    r.method = level.value(QStringLiteral("method")).toString();
    if (o.contains(QStringLiteral("device"))) {
        const QJsonObject d = o.value(QStringLiteral("device")).toObject();
        r.hasDevice = true;
        r.device = {d.value(QStringLiteral("node")).toString(), d.value(QStringLiteral("model")).toString(),
                    d.value(QStringLiteral("serial")).toString(), qint64(d.value(QStringLiteral("size")).toDouble(-1))};
    }
    return r;
}
