/*
 * Turns the JSON of a signed certificate into finished Chinese text, so the code that draws it
 * needs no rules about codes, units or absent values. CertificateView::of goes through the
 * document once: the state and caveats come from Certificate, the run's details from RunReport,
 * and the history rows, export stamp and signature straight from the JSON. The helpers each turn
 * one stored value into words and fall back to a dash, a fixed word or the raw code, so an
 * unexpected value does not stop the page. The text is plain; whoever draws it must escape it for
 * its own format.
 */
#include "core/certificate/CertificateView.h"

#include "core/history/HistoryRunSummary.h"
#include "core/history/RunReport.h"
#include "core/settings/SizeText.h"

#include <QJsonArray>

namespace {

const QString kNone = QStringLiteral("—");

// Only the test trims: a value of blanks alone becomes the dash, while " a " comes back with its
// blanks.
QString orNone(const QString &s)
{
    return s.trimmed().isEmpty() ? kNone : s;
}

// A negative size stands for an unknown one and must be caught before the cast, where -1 would
// become 18446744073709551615 bytes. Zero is a real size and is formatted.
QString sizeText(qint64 bytes)
{
    return bytes < 0 ? kNone : SizeText::byteToSizeWithByte(uint64_t(bytes));
}

QString durationText(qint64 seconds)
{
    if (seconds < 0)
        return kNone;
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    // % and / bind alike and run left to right, so 3725 seconds give 3725 / 3600 = 1 hour, 125 /
    // 60 = 2 minutes and 3725 % 60 = 5 seconds.
    return QStringLiteral("%1 小时 %2 分 %3 秒").arg(seconds / 3600).arg(seconds % 3600 / 60).arg(seconds % 60);
}

// The level NIST SP 800-88 gives what the run did, with the purge's own
// method where one ran.
QString sanitizationText(const QString &level, const QString &method)
{
    if (level == QLatin1String("Purge"))
        return QStringLiteral("净化（Purge）：由设备自身的清除命令或加密擦除完成（%1），读回校验通过")
            .arg(orNone(method));
    if (level == QLatin1String("Clear"))
        return QStringLiteral("清除（Clear）：按擦除标准逐遍覆写用户可访问的存储位置");
    // Neither level was reached. A named method then means a purge was tried, and the text says
    // so; without one the stored level is shown as it is, or a dash.
    return method.isEmpty() ? orNone(level) : QStringLiteral("未达到净化（Purge）：%1 未完成或未通过校验").arg(method);
}

QString verificationMethodText(const QString &method, bool requested, bool purged)
{
    // A purge is read back in samples over the whole device.
    if (purged)
        return QStringLiteral("抽样读回：清除后绕过缓存读回整个设备上的样本，与该方法的结果比对");
    if (method == QLatin1String("full read-back"))
        return QStringLiteral("完整读回：最后一遍写入后绕过缓存读回全部写入的数据并逐字节比对");
    // Reached only after the full read-back test, so that code wins even when requested is false.
    // A code not known here is shown raw, but only if a check was requested.
    if (method == QLatin1String("none") || !requested)
        return QStringLiteral("未校验（已关闭擦除后校验）");
    return orNone(method);
}

// The desktop's copies of an item that went with it, by kind, in words.
QString tracesText(const RunReport::Item &i)
{
    static const QList<QPair<QString, QString>> kinds{
        {QStringLiteral("thumbnails"), QStringLiteral("缩略图")},
        {QStringLiteral("recentEntries"), QStringLiteral("最近使用记录")},
        {QStringLiteral("trashCopies"), QStringLiteral("废纸篓中的旧副本")},
        {QStringLiteral("indexRequests"), QStringLiteral("搜索索引")}};
    QStringList parts;
    // The list fixes the order as well as the words, and a kind missing from it is not shown.
    // Three thumbnails and one index request give "一并擦除的痕迹：缩略图 3、搜索索引 1".
    for (const auto &[key, label] : kinds) {
        if (const int n = i.traces.value(key); n > 0)
            parts << QStringLiteral("%1 %2").arg(label).arg(n);
    }
    return parts.isEmpty() ? QString() : QStringLiteral("一并擦除的痕迹：") + parts.join(QStringLiteral("、"));
}

QString outcomeText(const QString &outcome)
{
    if (outcome == QLatin1String("erased"))
        return QStringLiteral("已擦除");
    if (outcome == QLatin1String("cancelled"))
        return QStringLiteral("已取消");
    if (outcome == QLatin1String("failed"))
        return QStringLiteral("擦除失败");
    // Unlike kindText, an unknown outcome becomes a dash and its raw code is not shown.
    return kNone;
}

} // namespace

QString CertificateView::kindText(const QString &kind)
{
    if (kind == QLatin1String("WipeFile"))
        return QStringLiteral("文件擦除");
    if (kind == QLatin1String("WipeFreeSpace"))
        return QStringLiteral("剩余空间擦除");
    if (kind == QLatin1String("WipeVolume"))
        return QStringLiteral("磁盘擦除");
    return orNone(kind);
}

QString CertificateView::passText(const QString &pass)
{
    if (pass == QLatin1String("random"))
        return QStringLiteral("随机数据");
    if (pass.startsWith(QLatin1String("0x")) && pass.size() == 4)
        return QStringLiteral("固定字节 %1").arg(pass);
    // A pattern of several bytes is cut into pairs of digits after the "0x": "0x924924" has size
    // 8, so i takes 2, 4 and 6 and the text lists 0x92 0x49 0x24. The i + 1 bound keeps mid() from
    // taking half a pair.
    if (pass.startsWith(QLatin1String("0x")) && pass.size() > 4) {
        QStringList bytes;
        for (qsizetype i = 2; i + 1 < pass.size(); i += 2)
            bytes << QStringLiteral("0x") + pass.mid(i, 2);
        return QStringLiteral("固定图案 %1").arg(bytes.join(QLatin1Char(' ')));
    }
    return pass;
}

QString CertificateView::mediumTypeText(const QString &type)
{
    static const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("HDD"), QStringLiteral("机械硬盘（HDD）")},
        {QStringLiteral("SSD"), QStringLiteral("固态硬盘（SSD）")},
        {QStringLiteral("NVMe"), QStringLiteral("NVMe 固态硬盘")},
        {QStringLiteral("USB flash"), QStringLiteral("U 盘（USB 闪存）")},
        {QStringLiteral("SD card"), QStringLiteral("存储卡（SD/MMC）")},
        {QStringLiteral("virtual disk"), QStringLiteral("虚拟磁盘")},
        {QStringLiteral("RAM disk"), QStringLiteral("内存盘")},
        {QStringLiteral("device mapper"), QStringLiteral("映射设备（加密卷或逻辑卷）")},
        {QStringLiteral("RAID"), QStringLiteral("磁盘阵列（RAID）")},
    };
    for (const auto &[code, text] : names) {
        if (code == type)
            return text;
    }
    // The || is evaluated before the ?:, so both an empty type and "unknown" give 未知; another code
    // missing from the list is shown raw.
    return type.isEmpty() || type == QLatin1String("unknown") ? QStringLiteral("未知") : type;
}

// The words before the full-width colon must make sense alone: the items table in of() cuts the
// text there, so "通过：读回的数据与写入的一致" becomes "通过" in its cell.
QString CertificateView::verificationText(const QString &result)
{
    if (result == QLatin1String("passed"))
        return QStringLiteral("通过：读回的数据与写入的一致");
    if (result == QLatin1String("failed"))
        return QStringLiteral("校验失败：读回的数据与写入的不一致");
    if (result == QLatin1String("partial"))
        return QStringLiteral("部分通过：只有部分项目读回校验");
    if (result == QLatin1String("not done"))
        return QStringLiteral("未校验");
    return kNone;
}

QString CertificateView::momentText(const QDateTime &t)
{
    if (!t.isValid())
        return kNone;
    // The sign is written apart and the digits come from the absolute value, or a zone west of UTC
    // would put a minus into the minutes too. An offset of -12600 seconds gives 12600 / 3600 = 3
    // and 1800 / 60 = 30, so UTC-03:30.
    const int offset = t.offsetFromUtc();
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1（%2）").arg(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), zone);
}

CertificateView CertificateView::of(const QJsonObject &document)
{
    CertificateView v;
    v.state = Certificate::stateOf(document);
    v.caveats = Certificate::caveatsOf(document);
    v.timeText = displayTimeKey(document.value(QStringLiteral("timeKey")).toString());
    // Kept apart from r because fromJson returns a RunReport even for an empty object; the flag
    // keeps the fields of such an empty report off the page.
    const bool hasReport = document.contains(QLatin1String("report"));
    const RunReport r = RunReport::fromJson(document.value(QStringLiteral("report")).toObject());
    v.stateText = Certificate::stateText(v.state);
    if (v.state == Certificate::State::Failed && !r.reason.isEmpty())
        v.stateText += QStringLiteral("：") + r.reason;

    v.rowsHeader = {QStringLiteral("项目"), QStringLiteral("擦除标准"), QStringLiteral("结果")};
    // A row always gets three cells, since a missing key reads as an empty string.
    // HistoryHtml::page takes them by index and relies on that.
    for (const auto &row : document.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = row.toObject();
        v.rows.append({o.value(QStringLiteral("item")).toString(), o.value(QStringLiteral("standard")).toString(),
                       o.value(QStringLiteral("result")).toString()});
    }

    // Every field passes through here, so a blank value keeps its row with a dash and a reader
    // sees that nothing was recorded.
    auto field = [&v](const QString &label, const QString &value) { v.fields.append({label, orNone(value)}); };
    field(QStringLiteral("记录时间"), v.timeText);
    if (hasReport) {
        field(QStringLiteral("擦除类型"), kindText(r.kind));
        // With only one of the two known, joining them yields just that one, without empty
        // brackets; with both the text reads "name（device）".
        if (!r.volumeName.isEmpty() || !r.volumeDevice.isEmpty())
            field(QStringLiteral("卷"), r.volumeDevice.isEmpty() || r.volumeName.isEmpty()
                                            ? r.volumeName + r.volumeDevice
                                            : QStringLiteral("%1（%2）").arg(r.volumeName, r.volumeDevice));
        field(QStringLiteral("结果"), r.reason.isEmpty()
                                          ? outcomeText(r.outcome)
                                          : QStringLiteral("%1：%2").arg(outcomeText(r.outcome), r.reason));
        field(QStringLiteral("机构"), r.organisation);
        field(QStringLiteral("操作人"), r.operatorName);
        field(QStringLiteral("校验人"), r.validator);
        field(QStringLiteral("介质去向"), r.destination);
        // Without a tool name the whole value is left empty, so field() shows one dash instead of
        // a sentence with gaps.
        field(QStringLiteral("擦除工具"),
              r.toolName.isEmpty()
                  ? QString()
                  : QStringLiteral("%1 %2（构建号 %3）").arg(r.toolName, r.toolVersion, orNone(r.toolBuild)));
        field(QStringLiteral("方法"), sanitizationText(r.sanitization, r.method));
        field(QStringLiteral("擦除标准"), r.standardName);
        field(QStringLiteral("写入遍数"), QStringLiteral("%1 / %2").arg(r.passesWritten).arg(r.passes.size()));
        field(QStringLiteral("校验方式"),
              verificationMethodText(r.verificationMethod, r.verifyRequested, !r.method.isEmpty()));
        field(QStringLiteral("校验结果"), verificationText(r.verification));
        field(QStringLiteral("开始时间"), momentText(r.started));
        field(QStringLiteral("结束时间"), momentText(r.ended));
        field(QStringLiteral("用时"), durationText(r.durationSeconds()));
        field(QStringLiteral("主机"), r.host);
        field(QStringLiteral("账户"), r.user);
    }
    const QJsonObject exported = document.value(QStringLiteral("exported")).toObject();
    const QJsonObject tool = exported.value(QStringLiteral("tool")).toObject();
    // Outside the hasReport block, so a document without a report still shows its export. A
    // missing or unreadable time parses to an invalid QDateTime, which momentText turns into a
    // dash.
    field(QStringLiteral("导出时间"),
          momentText(QDateTime::fromString(exported.value(QStringLiteral("at")).toString(), Qt::ISODate)));
    field(QStringLiteral("导出工具"),
          QStringLiteral("%1 %2（构建号 %3）")
              .arg(tool.value(QStringLiteral("name")).toString(), tool.value(QStringLiteral("version")).toString(),
                   orNone(tool.value(QStringLiteral("build")).toString())));

    v.passesHeader = {QStringLiteral("遍"), QStringLiteral("写入内容")};
    for (qsizetype i = 0; i < r.passes.size(); ++i)
        v.passes.append({QStringLiteral("第 %1 遍").arg(i + 1), passText(r.passes.at(i))});

    v.mediaHeader = {QStringLiteral("设备"),   QStringLiteral("类型"), QStringLiteral("制造商"), QStringLiteral("型号"),
                     QStringLiteral("序列号"), QStringLiteral("容量"), QStringLiteral("接口")};
    for (const RunReport::Medium &m : r.media) {
        // A partition names its disk, as in "/dev/sda1（位于 /dev/sda）"; when node and disk are the
        // same, the name is not repeated.
        QString device = m.node;
        if (!m.disk.isEmpty() && m.disk != m.node)
            device += QStringLiteral("（位于 %1）").arg(m.disk);
        if (!m.backingFile.isEmpty())
            device += QStringLiteral("，映像文件 %1").arg(m.backingFile);
        // The cells must keep the order of mediaHeader. The page's style sheet also counts
        // columns, here and in the items table, to choose which ones stay on one line.
        v.media.append({device, mediumTypeText(m.type), orNone(m.vendor), orNone(m.model), orNone(m.serial),
                        sizeText(m.size), orNone(m.interfaceName)});
    }

    v.itemsHeader = {QStringLiteral("项目"),     QStringLiteral("大小"), QStringLiteral("结果"),
                     QStringLiteral("写入遍数"), QStringLiteral("校验"), QStringLiteral("原因与注意")};
    // The last cell joins the reason, the item's caveats and its erased traces, in that order. A
    // negative pass count means unknown and shows a dash, while 0 shows as "0 / 3" for a standard
    // of three passes.
    for (const RunReport::Item &i : r.items) {
        QStringList notes;
        if (!i.reason.isEmpty())
            notes << i.reason;
        notes << i.caveats;
        if (const QString erasedWith = tracesText(i); !erasedWith.isEmpty())
            notes << erasedWith;
        v.items.append(
            {i.path, sizeText(i.size), i.outcome == QLatin1String("cancelled") ? QStringLiteral("已取消") : i.result,
             i.passesWritten < 0 ? kNone : QStringLiteral("%1 / %2").arg(i.passesWritten).arg(r.passes.size()),
             i.verification.isEmpty() ? kNone : verificationText(i.verification).section(QStringLiteral("："), 0, 0),
             notes.isEmpty() ? kNone : notes.join(QStringLiteral("；"))});
    }

    // Trimming takes blanks and line breaks off the ends of the key but leaves those inside it.
    // HistoryHtml::page finds this row by its label 公钥 to give it its own style, so the label must
    // change in both places.
    const QJsonObject sig = document.value(QStringLiteral("signature")).toObject();
    v.signature = {{QStringLiteral("签名算法"), orNone(sig.value(QStringLiteral("algorithm")).toString())},
                   {QStringLiteral("公钥指纹"), orNone(sig.value(QStringLiteral("fingerprint")).toString())},
                   {QStringLiteral("公钥"), orNone(sig.value(QStringLiteral("publicKey")).toString().trimmed())},
                   {QStringLiteral("签名"), orNone(sig.value(QStringLiteral("value")).toString())}};
    return v;
}
