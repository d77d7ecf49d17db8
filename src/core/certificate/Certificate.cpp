/*
 * Builds the document of an erasure run, signs it and checks a signed one again. content() gathers
 * the rows, the report and the export details and derives the state from them; sign() then adds
 * the signature object, and verify() takes it off again to compare. Both sides go through the same
 * canonical bytes and the same table of field digests, so a change to either must be made for
 * signing and checking alike. The state and the caveats are worked out from the document's JSON
 * alone, and fieldLabel() puts the paths of changed fields into readable words.
 */
#include "core/certificate/Certificate.h"

#include "core/certificate/CanonicalJson.h"
#include "platform/SystemInfo.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

namespace Certificate {
namespace {

// stateOf compares each row's result with this text exactly, so a row worded in any other way
// counts as not erased.
const QString kErased = QStringLiteral("擦除成功");

QString nowStamp()
{
    // Turned into a time with a fixed offset so the ISO text ends in it, such as "+08:00"; a plain
    // local time would be written without one and be ambiguous elsewhere.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// The word stored under "state" and covered by the signature; stateText gives the wording for
// people. Changing a word here changes the signed bytes of new documents.
QString stateCode(State s)
{
    switch (s) {
    case State::Verified: return QStringLiteral("verified");
    case State::Warning: return QStringLiteral("warning");
    case State::Failed: return QStringLiteral("failed");
    case State::Cancelled: return QStringLiteral("cancelled");
    }
    return QString();
}

// Hashing the canonical form makes the digest independent of the order of members. The first 16
// hex digits are kept, 8 of the hash's 32 bytes.
QString digestOf(const QJsonValue &v)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(CanonicalJson::serialize(v), QCryptographicHash::Sha256).toHex().left(16));
}

// Each field's digest by its path. The rows and the report's items are
// compared whole, one digest each: a long run stays a short table.
void collect(const QJsonValue &v, const QString &path, QMap<QString, QString> &out)
{
    // The bracket in the prefix matters: "rows" itself is still taken apart, while "rows[0]" gets
    // a single digest for all its members.
    const bool whole = path.startsWith(QLatin1String("rows[")) || path.startsWith(QLatin1String("report.items["));
    // An empty object or array is not descended into but recorded under its own path; without
    // that, a list that is empty would have no entry in the table.
    // {"report":{"host":"a","caveats":[]}} gives the paths "report.host" and "report.caveats".
    if (!whole && v.isObject() && !v.toObject().isEmpty()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            collect(it.value(), path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(), out);
        return;
    }
    if (!whole && v.isArray() && !v.toArray().isEmpty()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            collect(a.at(i), QStringLiteral("%1[%2]").arg(path).arg(i), out);
        return;
    }
    out.insert(path, digestOf(v));
}

// Works on its own copy, so the caller's document keeps its signature. Removing a member that
// isn't there does nothing, which lets unsigned content pass through too.
QJsonObject withoutSignature(QJsonObject document)
{
    document.remove(QStringLiteral("signature"));
    return document;
}

// The signature is left out because it holds this very table. The walk starts with an empty path,
// so top-level members are named without a leading dot.
QJsonObject fieldDigests(const QJsonObject &content)
{
    QMap<QString, QString> map;
    collect(withoutSignature(content), QString(), map);
    QJsonObject o;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace

QJsonObject content(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report,
                    const ExportOptions &options)
{
    QJsonObject c;
    c.insert(QStringLiteral("format"), QString::fromLatin1(kFormat));
    c.insert(QStringLiteral("timeKey"), timeKey);
    QJsonArray list;
    for (const HistoryRow &r : rows) {
        // Title rows are no results and would make stateOf report a failure. Since they are
        // skipped, the index in "rows[1]" counts the exported rows, not those of the history.
        if (r.isTitle())
            continue;
        QJsonObject row;
        row.insert(QStringLiteral("item"), r.item);
        row.insert(QStringLiteral("standard"), r.standard);
        row.insert(QStringLiteral("result"), r.result);
        list.append(row);
    }
    c.insert(QStringLiteral("rows"), list);
    if (report) {
        // A copy takes the names entered for this export, and the stored report stays as it was. A
        // blank option keeps the report's own value.
        RunReport r = *report;
        if (!options.validator.trimmed().isEmpty())
            r.validator = options.validator.trimmed();
        if (!options.destination.trimmed().isEmpty())
            r.destination = options.destination.trimmed();
        c.insert(QStringLiteral("report"), r.toJson());
    }
    QJsonObject tool;
    tool.insert(QStringLiteral("name"), QStringLiteral("Dravoni"));
    tool.insert(QStringLiteral("version"), QStringLiteral(DRAVONI_VERSION));
    tool.insert(QStringLiteral("build"), platform::programBuildId());
    QJsonObject exported;
    exported.insert(QStringLiteral("at"), nowStamp());
    exported.insert(QStringLiteral("tool"), tool);
    c.insert(QStringLiteral("exported"), exported);
    // Comes after the rows and the report because stateOf reads both from the object built so far;
    // earlier, an erased run would come out as failed for want of rows.
    c.insert(QStringLiteral("state"), stateCode(stateOf(c)));
    return c;
}

// Used by sign() and verify() alike, so the two can't disagree on what is covered.
QByteArray signedBytes(const QJsonObject &document)
{
    return CanonicalJson::serialize(withoutSignature(document));
}

// Makes two signatures: "value" covers the whole document, "fieldsValue" only the digest table, so
// that verify() can still rely on the table when the content no longer matches. A signature
// already in the content is dropped and replaced.
QJsonObject sign(const QJsonObject &content, const SigningKey &key)
{
    QJsonObject document = withoutSignature(content);
    const QJsonObject fields = fieldDigests(document);
    QJsonObject sig;
    sig.insert(QStringLiteral("algorithm"), QStringLiteral("Ed25519"));
    sig.insert(QStringLiteral("publicKey"), QString::fromLatin1(key.publicKeyPem()));
    sig.insert(QStringLiteral("fingerprint"), key.fingerprint());
    sig.insert(QStringLiteral("value"), QString::fromLatin1(key.sign(signedBytes(document)).toBase64()));
    sig.insert(QStringLiteral("fields"), fields);
    sig.insert(QStringLiteral("fieldsValue"),
               QString::fromLatin1(key.sign(CanonicalJson::serialize(fields)).toBase64()));
    document.insert(QStringLiteral("signature"), sig);
    return document;
}

// Ignores the stored "state" and judges by the rows and the report, in a fixed order: cancelled
// first, then failed, then the verification. A run without rows is Failed. One erased row with no
// report gives Warning, as no verification is recorded.
State stateOf(const QJsonObject &document)
{
    const QJsonArray rows = document.value(QStringLiteral("rows")).toArray();
    const QJsonObject report = document.value(QStringLiteral("report")).toObject();
    const QString outcome = report.value(QStringLiteral("outcome")).toString();
    bool allErased = !rows.isEmpty();
    for (const auto &r : rows)
        allErased = allErased && r.toObject().value(QStringLiteral("result")).toString() == kErased;
    // Asked before the failure test, since a cancelled run may have rows that were not erased and
    // would otherwise be called failed.
    if (outcome == QLatin1String("cancelled"))
        return State::Cancelled;
    if (!allErased || outcome == QLatin1String("failed"))
        return State::Failed;
    const bool verified =
        report.value(QStringLiteral("verification")).toObject().value(QStringLiteral("result")).toString()
        == QLatin1String("passed");
    // Verified needs both a passed check and no caveat at all; a single caveat on one item lowers
    // the run to Warning.
    return verified && caveatsOf(document).isEmpty() ? State::Verified : State::Warning;
}

QString stateText(State state)
{
    switch (state) {
    case State::Verified: return QStringLiteral("已擦除并校验");
    case State::Warning: return QStringLiteral("已擦除，有警告");
    case State::Failed: return QStringLiteral("擦除失败");
    case State::Cancelled: return QStringLiteral("已取消");
    }
    return QString();
}

// Collects the report's own caveats first, then each item's with its path in front, then what the
// verification result adds. An empty list is one of stateOf's conditions for Verified, so each
// text added here also affects the state.
QStringList caveatsOf(const QJsonObject &document)
{
    QStringList out;
    // Nothing further can be read without a report, and this one text stands for everything that
    // is missing.
    if (!document.contains(QLatin1String("report"))) {
        out << QStringLiteral("这次擦除记录于擦除报告出现之前：没有校验、介质和时间的记录。");
        return out;
    }
    const QJsonObject report = document.value(QStringLiteral("report")).toObject();
    for (const auto &c : report.value(QStringLiteral("caveats")).toArray())
        out << c.toString();
    for (const auto &v : report.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        // Both values go in with one arg call, so a "%2" inside a path is kept as text and not
        // filled in.
        for (const auto &c : item.value(QStringLiteral("caveats")).toArray())
            out << QStringLiteral("%1：%2").arg(item.value(QStringLiteral("path")).toString(), c.toString());
    }
    const QString verification =
        report.value(QStringLiteral("verification")).toObject().value(QStringLiteral("result")).toString();
    // A missing or unknown result counts as not read back. "failed" adds no text here, but stateOf
    // still withholds Verified from it.
    if (verification == QLatin1String("partial"))
        out << QStringLiteral("只有部分项目在擦除后读回校验。");
    else if (verification != QLatin1String("passed") && verification != QLatin1String("failed"))
        out << QStringLiteral("擦除后没有读回校验。");
    return out;
}

namespace {

// The keys are paths without their "report." or "exported." prefix, so "report.tool.name" and
// "exported.tool.name" share one label. Medium members such as "serial" are looked up by their
// bare name.
const QMap<QString, QString> &labels()
{
    static const QMap<QString, QString> map = {
        {QStringLiteral("format"), QStringLiteral("格式")},
        {QStringLiteral("timeKey"), QStringLiteral("记录时间")},
        {QStringLiteral("state"), QStringLiteral("状态")},
        {QStringLiteral("kind"), QStringLiteral("擦除类型")},
        {QStringLiteral("sanitization.level"), QStringLiteral("方法")},
        {QStringLiteral("sanitization.method"), QStringLiteral("净化方式")},
        {QStringLiteral("standard.name"), QStringLiteral("擦除标准")},
        {QStringLiteral("standard.index"), QStringLiteral("擦除标准")},
        {QStringLiteral("standard.passes"), QStringLiteral("每遍内容")},
        {QStringLiteral("passesWritten"), QStringLiteral("写入遍数")},
        {QStringLiteral("verification.requested"), QStringLiteral("擦除后校验")},
        {QStringLiteral("verification.method"), QStringLiteral("校验方式")},
        {QStringLiteral("verification.result"), QStringLiteral("校验结果")},
        {QStringLiteral("started"), QStringLiteral("开始时间")},
        {QStringLiteral("ended"), QStringLiteral("结束时间")},
        {QStringLiteral("durationSeconds"), QStringLiteral("用时")},
        {QStringLiteral("host"), QStringLiteral("主机")},
        {QStringLiteral("user"), QStringLiteral("用户")},
        {QStringLiteral("organisation"), QStringLiteral("机构")},
        {QStringLiteral("operator"), QStringLiteral("操作人")},
        {QStringLiteral("validator"), QStringLiteral("校验人")},
        {QStringLiteral("destination"), QStringLiteral("介质去向")},
        {QStringLiteral("tool.name"), QStringLiteral("工具")},
        {QStringLiteral("tool.version"), QStringLiteral("工具版本")},
        {QStringLiteral("tool.build"), QStringLiteral("工具构建号")},
        {QStringLiteral("outcome"), QStringLiteral("结果")},
        {QStringLiteral("reason"), QStringLiteral("原因")},
        {QStringLiteral("volume.name"), QStringLiteral("卷名")},
        {QStringLiteral("volume.device"), QStringLiteral("卷设备")},
        {QStringLiteral("caveats"), QStringLiteral("警告")},
        {QStringLiteral("node"), QStringLiteral("设备")},
        {QStringLiteral("disk"), QStringLiteral("磁盘")},
        {QStringLiteral("type"), QStringLiteral("类型")},
        {QStringLiteral("vendor"), QStringLiteral("制造商")},
        {QStringLiteral("model"), QStringLiteral("型号")},
        {QStringLiteral("serial"), QStringLiteral("序列号")},
        {QStringLiteral("size"), QStringLiteral("容量")},
        {QStringLiteral("interface"), QStringLiteral("接口")},
        {QStringLiteral("backingFile"), QStringLiteral("映像文件")},
        {QStringLiteral("at"), QStringLiteral("导出时间")},
    };
    return map;
}

} // namespace

// Tries the indexed forms first, then the plain table. The path itself stays in the text in every
// case, so a field without a label can still be found in the document.
QString fieldLabel(const QString &path, const QJsonObject &document)
{
    static const QRegularExpression item(QStringLiteral("^(rows|report\\.items)\\[(\\d+)\\]$"));
    static const QRegularExpression medium(QStringLiteral("^report\\.media\\[(\\d+)\\]\\.(\\w+)$"));
    static const QRegularExpression caveat(QStringLiteral("^report\\.caveats\\[(\\d+)\\]$"));
    if (const QRegularExpressionMatch m = item.match(path); m.hasMatch()) {
        const int i = m.captured(2).toInt();
        const QJsonArray list =
            m.captured(1) == QLatin1String("rows")
                ? document.value(QStringLiteral("rows")).toArray()
                : document.value(QStringLiteral("report")).toObject().value(QStringLiteral("items")).toArray();
        // An item that was removed is no longer in the list; at() then gives an undefined value,
        // the name stays empty, and only the position is told: "rows[2] (第 3 项)".
        const QJsonObject o = list.at(i).toObject();
        const QString name = o.value(m.captured(1) == QLatin1String("rows") ? QStringLiteral("item")
                                                                            : QStringLiteral("path"))
                                 .toString();
        return QStringLiteral("%1 (第 %2 项%3)")
            .arg(path)
            .arg(i + 1)
            .arg(name.isEmpty() ? QString() : QStringLiteral("：") + name);
    }
    // "report.media[0].serial" becomes "report.media[0].serial (介质 1 的序列号)"; a member without a
    // label keeps its own name.
    if (const QRegularExpressionMatch m = medium.match(path); m.hasMatch())
        return QStringLiteral("%1 (介质 %2 的%3)")
            .arg(path)
            .arg(m.captured(1).toInt() + 1)
            .arg(labels().value(m.captured(2), m.captured(2)));
    if (const QRegularExpressionMatch m = caveat.match(path); m.hasMatch())
        return QStringLiteral("%1 (第 %2 条警告)").arg(path).arg(m.captured(1).toInt() + 1);
    QString key = path;
    // The counts 7 and 9 are the lengths of the two prefixes, dot included, and must follow them
    // if they change.
    if (key.startsWith(QLatin1String("report.")))
        key = key.mid(7);
    else if (key.startsWith(QLatin1String("exported.")))
        key = key.mid(9);
    const QString label = labels().value(key);
    return label.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(path, label);
}

// Gathers problems instead of stopping at the first, so one check can report several. It returns
// early only when there is no signature or no usable key, as nothing can be compared then.
Check verify(const QJsonObject &document, const std::optional<SigningKey> &trusted)
{
    Check check;
    const QJsonObject sig = document.value(QStringLiteral("signature")).toObject();
    if (sig.isEmpty()) {
        check.problems << QStringLiteral("the report carries no signature");
        return check;
    }
    if (document.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        check.problems << QStringLiteral("the report is not in the format this program signs (%1)")
                              .arg(QString::fromLatin1(kFormat));
    if (sig.value(QStringLiteral("algorithm")).toString() != QLatin1String("Ed25519"))
        check.problems << QStringLiteral("the signature is not an Ed25519 signature");
    const std::optional<SigningKey> carried = SigningKey::fromPem(
        sig.value(QStringLiteral("publicKey")).toString().toLatin1());
    // An unreadable carried key ends the check only when the caller gave none; with a given key
    // the comparison goes on, and the mismatch is reported further down.
    if (!carried && !trusted) {
        check.problems << QStringLiteral("the public key the report carries cannot be read");
        return check;
    }
    // The stated fingerprint is part of the signature object and so not among the signed bytes; it
    // has to be compared with the key itself.
    if (carried && carried->fingerprint() != sig.value(QStringLiteral("fingerprint")).toString())
        check.problems << QStringLiteral("the fingerprint the report states is not that of the public key it carries");
    // The caller's key goes before the one in the document. With the carried key, the result says
    // only that the content fits that key, and trustedKey stays false to tell the two cases apart.
    const SigningKey key = trusted ? *trusted : *carried;
    check.fingerprint = key.fingerprint();
    check.trustedKey = trusted.has_value();
    if (trusted && (!carried || !trusted->samePublicKey(*carried)))
        check.problems << QStringLiteral("the report names another key (%1), not the key given (%2)")
                              .arg(sig.value(QStringLiteral("fingerprint")).toString(), trusted->fingerprint());

    // Strict decoding: one invalid character gives an empty array, which fails the check, where
    // the default would skip it and decode the rest.
    const QByteArray value = QByteArray::fromBase64(sig.value(QStringLiteral("value")).toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // The digests, signed on their own, tell which fields changed; they are
    // part of the signature and must be whole too.
    const QJsonObject fields = sig.value(QStringLiteral("fields")).toObject();
    const QByteArray fieldsValue = QByteArray::fromBase64(
        sig.value(QStringLiteral("fieldsValue")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty table counts as not whole, so leaving out the digests is reported as well.
    const bool fieldsWhole = !fields.isEmpty() && key.verify(CanonicalJson::serialize(fields), fieldsValue);
    if (!key.verify(signedBytes(document), value)) {
        check.problems << QStringLiteral(
            "the signature does not match the content: the content, the signature or the key was changed after "
            "signing");
        // The table names changes only if its own signature holds; otherwise the differences could
        // come from the table and not from the content.
        if (fieldsWhole) {
            const QJsonObject now = fieldDigests(document);
            // The union of the signed and the present paths, so that removed and added fields both
            // turn up. If "report.host" was altered and "report.user" taken out, the list shows
            // the first by its label and the second with ": removed".
            QStringList paths = fields.keys();
            for (const QString &p : now.keys()) {
                if (!paths.contains(p))
                    paths << p;
            }
            std::sort(paths.begin(), paths.end());
            for (const QString &p : std::as_const(paths)) {
                if (!now.contains(p))
                    check.changed << fieldLabel(p, document) + QStringLiteral(": removed");
                else if (!fields.contains(p))
                    check.changed << fieldLabel(p, document) + QStringLiteral(": added");
                else if (now.value(p) != fields.value(p))
                    check.changed << fieldLabel(p, document);
            }
        }
    } else if (!fieldsWhole) {
        // The content matches here, but the table beside it is missing or doesn't fit its
        // signature, and the document is refused all the same.
        check.problems << QStringLiteral("the field digests beside the signature were changed after signing");
    }
    // Set last, after every test had its chance to add a problem; the list of changed fields
    // explains a failure but doesn't decide it.
    check.valid = check.problems.isEmpty();
    return check;
}

} // namespace Certificate
