#include "core/erasure/EraseTexts.h"

#include "core/settings/SizeText.h"

#include <QStringDecoder>

namespace EraseTexts {

QString erasedText()
{
    return QStringLiteral("擦除成功");
}

QString failedText()
{
    return QStringLiteral("擦除失败");
}

QString resultText(EntryOutcome outcome)
{
    return outcome == EntryOutcome::Erased ? erasedText() : failedText();
}

QString cancelNote()
{
    return QStringLiteral("用户取消了操作。");
}

QString cancelledTitle()
{
    return QStringLiteral("已取消");
}

QString verifyFailedNote()
{
    return QStringLiteral("校验失败：读回的数据与写入的不一致，这些文件未被删除。");
}

QString countText(int itemCount, int itemsDone)
{
    // Folders and links count as items too: "文件" would be wrong for them.
    // The item being worked on is the one after those finished.
    const int current = qBound(qMin(1, itemCount), itemsDone + 1, itemCount);
    return QStringLiteral("第 %1 项，共 %2 项").arg(current).arg(itemCount);
}

QString outcomeReason(EntryOutcome outcome)
{
    switch (outcome) {
    case EntryOutcome::Erased: return QStringLiteral("已擦除");
    case EntryOutcome::Cancelled: return QStringLiteral("未完成：操作已取消");
    case EntryOutcome::Vanished: return QStringLiteral("覆写前已不在原处或已被替换，该处没有擦除任何内容");
    case EntryOutcome::PermissionDenied: return QStringLiteral("没有权限，被拒绝");
    case EntryOutcome::ReadOnlyFileSystem: return QStringLiteral("它位于只读文件系统上");
    case EntryOutcome::NameTooLong: return QStringLiteral("路径过长");
    case EntryOutcome::NotRegularFile: return QStringLiteral("设备、管道和套接字从不打开");
    case EntryOutcome::OtherNamesKept: return QStringLiteral("另有硬链接指向它的内容，内容已保留");
    case EntryOutcome::MountPointLeft: return QStringLiteral("其中的装载点未被触及");
    case EntryOutcome::Incomplete: return QStringLiteral("其中有些内容未能擦除");
    case EntryOutcome::WriteFailed: return QStringLiteral("写入设备失败");
    case EntryOutcome::MountPointEmptied:
        return QStringLiteral("它是一个装载点：该卷上的所有内容已擦除；空的装载点本身保留，"
                              "因为已装载卷的顶层文件夹无法删除");
    case EntryOutcome::OpenForWriting:
        return QStringLiteral("另一个程序正以写入方式打开或映射它，擦除后可能把内容写回；"
                              "请先关闭该程序；未写入任何内容");
    case EntryOutcome::LowerLayerKept:
        return QStringLiteral("它来自叠加（overlay）文件系统的下层：原件仍留在该层，未被擦除；未写入任何内容");
    case EntryOutcome::VerifyFailed:
        return QStringLiteral("校验失败：最后一遍写入后读回的内容与写入的不一致，文件已保留");
    }
    return QString();
}

QString notRecordedNote(const QString &reason)
{
    return QStringLiteral("本次擦除未能记入擦除历史：%1").arg(reason);
}

QString displayPath(const QByteArray &path)
{
    QString out;
    out.reserve(path.size());
    const auto *p = reinterpret_cast<const unsigned char *>(path.constData());
    const qsizetype n = path.size();
    auto hex = [&out](unsigned char b) { out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0')); };
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c == '\\')
                out += QStringLiteral("\\\\");
            else if (c == '\n')
                out += QStringLiteral("\\n");
            else if (c == '\t')
                out += QStringLiteral("\\t");
            else if (c < 0x20 || c == 0x7f)
                hex(c);
            else
                out += QLatin1Char(char(c));
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        int len = 0;
        char32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (ok) {
            // Overlong forms, surrogates and values past U+10FFFF do not decode.
            const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            ok = cp >= min && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        }
        if (!ok) {
            hex(c);
            ++i;
            continue;
        }
        // C1 controls and the line and paragraph separators break lines too.
        if ((cp >= 0x80 && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029) {
            for (int k = 0; k < len; ++k)
                hex(p[i + k]);
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
        i += len;
    }
    return out;
}

QString notAllErasedDetail()
{
    return QStringLiteral("有文件未能擦除，它们仍在原处。详情请查看擦除历史。");
}

QString cancelledDetail(const QStringList &damaged)
{
    if (damaged.isEmpty())
        return QStringLiteral("已擦除的内容无法恢复，其余文件仍在原处，未被改动。");
    return QStringLiteral("擦除到一半被停止：%1 已被部分覆盖，已经损坏；其余未擦除的文件仍在原处。")
        .arg(damaged.join(QStringLiteral("、")));
}

QString selectionText(int items, int folders, qint64 filesInside, qint64 bytes, bool incomplete)
{
    QString what = QStringLiteral("将擦除 %1 项").arg(items);
    if (folders > 0)
        what += QStringLiteral("（其中 %1 个文件夹，内含 %2 个文件）").arg(folders).arg(filesInside);
    const QString size = SizeText::byteToSizeWithByte(uint64_t(qMax<qint64>(0, bytes)));
    // What could not be read is not counted: the real total is larger.
    return what
           + (incomplete ? QStringLiteral("，至少 %1（有些内容无法读取）。") : QStringLiteral("，共 %1。")).arg(size);
}

} // namespace EraseTexts
