/*
 * Turns the facts JSON, methods and outcomes of a purge into the Chinese wording shown to the
 * user. factLines builds the full table of label and value pairs and summary a single line from
 * the same object, which has the keys factsToJson writes. Both read it leniently: a missing key
 * gives an empty text, a "no" or a dash instead of an error. The functions keep no state and can
 * be called in any order.
 */
#include "core/purge/PurgeTexts.h"

#include "core/settings/SizeText.h"

#include <QJsonArray>

namespace purge::PurgeTexts {

namespace {
QString yesNo(bool b)
{
    return b ? QStringLiteral("是") : QStringLiteral("否");
}

// The width is a minimum filled with zeros, so 6 at width 4 gives "0x0006"; a longer value is not
// cut.
QString hex(qint64 v, int width)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

QString dash(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("—") : s;
}

// Both completed keys share one wording. A key not listed, or none at all, reads as unknown and
// never as finished.
QString stateText(const QString &key)
{
    if (key == QLatin1String("never"))
        return QStringLiteral("从未清除");
    if (key == QLatin1String("completed") || key == QLatin1String("completed-no-deallocate"))
        return QStringLiteral("上次清除已完成");
    if (key == QLatin1String("in-progress"))
        return QStringLiteral("上次清除未完成（进行中）");
    if (key == QLatin1String("failed"))
        return QStringLiteral("上次清除失败");
    return QStringLiteral("未知");
}
} // namespace

// A negative size stands for unknown and has to be caught before the cast, which would turn -1
// into an enormous unsigned number.
QString sizeText(qint64 bytes)
{
    return bytes < 0 ? QStringLiteral("—") : SizeText::byteToSizeWithByte(uint64_t(bytes));
}

// The order of the appends is the order of the rows. The same label may appear more than once, so
// the result is a list of pairs and not a map.
QList<QPair<QString, QString>> factLines(const QJsonObject &f)
{
    QList<QPair<QString, QString>> out;
    out.append({QStringLiteral("设备"), f.value(QLatin1String("node")).toString()});
    out.append({QStringLiteral("类型"), f.value(QLatin1String("mediaText")).toString()});
    out.append({QStringLiteral("型号"), dash(f.value(QLatin1String("model")).toString())});
    out.append({QStringLiteral("序列号"), dash(f.value(QLatin1String("serial")).toString())});
    // The number is read as a double, which is exact for whole numbers up to 2^53, far above the
    // size of a single device. The default of -1 makes a missing size show as a dash and not as 0
    // bytes.
    const qint64 size = qint64(f.value(QLatin1String("size")).toDouble(-1));
    out.append({QStringLiteral("容量"),
                size < 0 ? QStringLiteral("—") : QStringLiteral("%1（%2 字节）").arg(sizeText(size)).arg(size)});
    out.append({QStringLiteral("丢弃（TRIM）"), yesNo(f.value(QLatin1String("discard")).toBool())});
    out.append({QStringLiteral("设备自行写零"), yesNo(f.value(QLatin1String("writeZeroes")).toBool())});
    const QJsonObject luks = f.value(QLatin1String("luks")).toObject();
    out.append({QStringLiteral("LUKS 加密容器"),
                luks.value(QLatin1String("present")).toBool()
                    ? QStringLiteral("是（LUKS%1）").arg(luks.value(QLatin1String("version")).toInt())
                    : QStringLiteral("否")});
    const QJsonObject nvme = f.value(QLatin1String("nvme")).toObject();
    // These rows appear only if the controller's data was read; otherwise the missing fields would
    // print as zeros, as if the device had reported them.
    if (nvme.value(QLatin1String("read")).toBool()) {
        out.append({QStringLiteral("NVMe OACS"), hex(nvme.value(QLatin1String("oacs")).toInt(), 4)});
        out.append({QStringLiteral("NVMe FNA"), hex(nvme.value(QLatin1String("fna")).toInt(), 2)});
        // This field is 32 bits wide and goes through a double because toInt would give 0 for a
        // value above 2147483647, such as 0x80000000.
        out.append({QStringLiteral("NVMe SANICAP"), hex(qint64(nvme.value(QLatin1String("sanicap")).toDouble()), 8)});
        // "sprog" counts in 65536ths: 32768 * 100 / 65536 gives 50, and 65535 gives 99 because the
        // division rounds down. The largest product, 6553500, fits an int. Without a status object
        // the row is left out.
        const QJsonObject log = nvme.value(QLatin1String("sanitizeStatus")).toObject();
        if (!log.isEmpty())
            out.append({QStringLiteral("清除状态"), QStringLiteral("%1，进度 %2%")
                                                        .arg(stateText(log.value(QLatin1String("state")).toString()))
                                                        .arg(log.value(QLatin1String("sprog")).toInt() * 100 / 65536)});
    }
    const QJsonObject ata = f.value(QLatin1String("ata")).toObject();
    // As with NVMe, nothing is said about ATA features unless the drive's own data was read.
    if (ata.value(QLatin1String("read")).toBool()) {
        out.append(
            {QStringLiteral("ATA 安全功能"), QStringLiteral("%1（字 82 = %2，字 128 = %3）")
                                                 .arg(yesNo(ata.value(QLatin1String("securitySupported")).toBool()),
                                                      hex(ata.value(QLatin1String("word82")).toInt(), 4),
                                                      hex(ata.value(QLatin1String("word128")).toInt(), 4))});
        out.append({QStringLiteral("ATA 安全功能已冻结"), yesNo(ata.value(QLatin1String("securityFrozen")).toBool())});
        out.append(
            {QStringLiteral("ATA SANITIZE"), QStringLiteral("%1（字 59 = %2）")
                                                 .arg(yesNo(ata.value(QLatin1String("sanitizeSupported")).toBool()),
                                                      hex(ata.value(QLatin1String("word59")).toInt(), 4))});
        const QJsonObject st = ata.value(QLatin1String("sanitizeStatus")).toObject();
        // Here the status is a flag and not a key, so it is given the key "in-progress" to get the
        // same wording as the NVMe row. An idle drive gets no row.
        if (st.value(QLatin1String("inProgress")).toBool())
            out.append({QStringLiteral("清除状态"), stateText(QStringLiteral("in-progress"))});
        if (st.value(QLatin1String("frozen")).toBool())
            out.append({QStringLiteral("ATA SANITIZE 已冻结"), yesNo(true)});
    }
    const QJsonObject scsi = f.value(QLatin1String("scsi")).toObject();
    const QJsonArray ops = scsi.value(QLatin1String("operations")).toArray();
    // An empty list means no operation code is known to be supported, so the row is dropped
    // instead of shown blank.
    if (!ops.isEmpty()) {
        QStringList list;
        for (const auto &v : ops)
            list << v.toString();
        out.append({QStringLiteral("SCSI 支持的操作码"), list.join(QStringLiteral(" "))});
    }
    if (scsi.value(QLatin1String("sanitizeInProgress")).toBool())
        out.append({QStringLiteral("清除状态"), stateText(QStringLiteral("in-progress"))});
    QStringList methods;
    for (const auto &m : f.value(QLatin1String("methods")).toArray()) {
        // A key this program does not know is shown as it stands, so the method stays visible in
        // the list.
        const std::optional<PurgeMethod> pm = methodFromKey(m.toString());
        methods << (pm ? methodTitle(*pm) : m.toString());
    }
    out.append({QStringLiteral("设备自带的清除功能"),
                methods.isEmpty() ? QStringLiteral("无") : methods.join(QStringLiteral("、"))});
    // Each method not offered gets its own row, with its title as the label and the reason as the
    // value; an unknown key falls back to a general label.
    for (const auto &n : f.value(QLatin1String("notOffered")).toArray()) {
        const std::optional<PurgeMethod> pm = methodFromKey(n.toObject().value(QLatin1String("method")).toString());
        out.append(
            {pm ? methodTitle(*pm) : QStringLiteral("不可用"), n.toObject().value(QLatin1String("why")).toString()});
    }
    // A missing "privileged" counts as false, so the note appears whenever the object does not
    // confirm that the device itself was asked.
    if (!f.value(QLatin1String("privileged")).toBool()) {
        const QString why = f.value(QLatin1String("privilegeNote")).toString();
        out.append({QStringLiteral("注意"), QStringLiteral("未能询问设备本身（%1），只显示系统已知的信息。")
                                                .arg(why.isEmpty() ? QStringLiteral("需要管理员授权") : why)});
    }
    return out;
}

// Joins the parts that apply with a middle dot, starting with the kind of medium, which is there
// even when nothing else is known.
QString summary(const QJsonObject &f)
{
    QStringList parts{f.value(QLatin1String("mediaText")).toString()};
    if (f.value(QLatin1String("discard")).toBool())
        parts << QStringLiteral("支持 TRIM");
    if (f.value(QLatin1String("luks")).toObject().value(QLatin1String("present")).toBool())
        parts << QStringLiteral("LUKS 加密容器");
    // The number of methods is given only when the device could be asked. Without that, an empty
    // list would mean "not known" and must not be shown as "none".
    if (f.value(QLatin1String("privileged")).toBool()) {
        const QJsonArray methods = f.value(QLatin1String("methods")).toArray();
        parts << (methods.isEmpty() ? QStringLiteral("没有自带的清除功能")
                                    : QStringLiteral("%1 种自带的清除功能").arg(methods.size()));
    }
    return parts.join(QStringLiteral(" · "));
}

// Methods with the same effect share one explanation, whichever command set carries them out: the
// three that destroy the device's own key read alike. There is no default case, so the compiler
// can point out a new method without a text.
QString methodExplanation(PurgeMethod m)
{
    switch (m) {
    case PurgeMethod::NvmeSanitizeBlock:
    case PurgeMethod::AtaSanitizeBlock:
        return QStringLiteral("设备擦除自己的每一个存储块，包括备用区域和已重新映射的块。");
    case PurgeMethod::NvmeSanitizeCrypto:
    case PurgeMethod::AtaSanitizeCrypto:
    case PurgeMethod::NvmeFormatCrypto:
        return QStringLiteral("设备销毁它加密所有数据所用的密钥，原有数据从此只是无法解读的密文。");
    case PurgeMethod::NvmeSanitizeOverwrite: return QStringLiteral("设备用零覆写自己的每一个存储块，包括备用区域。");
    case PurgeMethod::NvmeFormat: return QStringLiteral("控制器格式化命名空间并擦除其中的全部用户数据。");
    case PurgeMethod::AtaSecureErase:
    case PurgeMethod::AtaSecureEraseEnhanced:
        return QStringLiteral("驱动器执行自带的安全擦除（由系统的磁盘服务设置临时密码后发出）。");
    case PurgeMethod::ScsiSanitize: return QStringLiteral("设备按 SCSI SANITIZE 擦除全部存储块。");
    case PurgeMethod::CryptoErase:
        return QStringLiteral("用零覆盖 LUKS 的两个头部和全部密钥槽，没有任何密码再能打开这个容器。");
    }
    return {};
}

QString outcomeTitle(PurgeOutcome o)
{
    switch (o) {
    case PurgeOutcome::Purged: return QStringLiteral("擦除成功");
    case PurgeOutcome::VerifyFailed: return QStringLiteral("校验失败");
    case PurgeOutcome::Refused: return QStringLiteral("未执行清除");
    case PurgeOutcome::Cancelled: return QStringLiteral("已取消");
    // Both leave the switch for the general failure title below; what sets them apart for the user
    // is the reason that outcomeText returns.
    case PurgeOutcome::DeviceFailed:
    case PurgeOutcome::Gone: break;
    }
    return QStringLiteral("擦除失败");
}

QString outcomeText(const PurgeResult &r, PurgeMethod m)
{
    // For every other outcome the reason was already worded where the run ended, so it is passed
    // on unchanged. The rest of the function can count on a finished check.
    if (r.outcome != PurgeOutcome::Purged)
        return r.reason;
    QString text = QStringLiteral("设备已用“%1”清除（Purge）：读回的 %2 个样本块均符合该方法的结果。")
                       .arg(methodTitle(m))
                       .arg(r.check.blocksChecked);
    // Overwriting the header on the device does not reach copies kept elsewhere, and a header
    // backup still holds key slots that an old password opens. Only this method needs the warning.
    if (m == PurgeMethod::CryptoErase)
        text += QStringLiteral(
            "\n事先备份的 LUKS 头（cryptsetup luksHeaderBackup）或另存的卷密钥仍可解密数据，请一并销毁它们。");
    // This is separate from the note above, so a result can carry both, each on its own line.
    // Samples that were blank beforehand would look the same whether or not the method did
    // anything.
    if (r.check.blankBefore)
        text += QStringLiteral("\n清除前读取的样本本来就是空白的，无法据此区分新旧数据。");
    return text;
}

QString offer()
{
    return QStringLiteral("可用设备自带的清除功能擦除整个设备");
}

} // namespace purge::PurgeTexts
