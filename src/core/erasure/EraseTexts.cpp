/*
 * Builds the Chinese sentences that tell the user what a run will destroy, how far it has come and
 * what it erased, kept or damaged. The reason texts are layered: an outcome maps to a phrase, the
 * errno overload sharpens it for a few cases and otherwise falls back to it, and the problem and
 * entry texts join that phrase with the places where kept content is still reached. Raw path bytes
 * taken from the results go through displayPath before they enter a sentence. The functions share
 * no state and need no order of calls; an empty string from the optional notes means there is
 * nothing to say.
 */
#include "core/erasure/EraseTexts.h"

#include "core/settings/SizeText.h"

#include <QStringDecoder>

#include <cerrno>

namespace EraseTexts {

QString erasedText()
{
    return QStringLiteral("擦除成功");
}

QString failedText()
{
    return QStringLiteral("擦除失败");
}

// Cancelled and OtherNamesKept read as failures here too; what sets them apart is told by
// outcomeReason.
QString resultText(EntryOutcome outcome)
{
    return outcome == EntryOutcome::Erased ? erasedText() : failedText();
}

QString clearLevelNote()
{
    return QStringLiteral("清除级别：清除（Clear，NIST SP 800-88）——逐遍覆写可访问的存储位置");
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

// The number is held between 1 and itemCount. With 3 items, 0 done gives 1, and 3 done gives 4,
// which is cut back to 3. With no items both bounds become 0, so qBound never gets a minimum above
// its maximum.
QString countText(int itemCount, int itemsDone)
{
    // Folders and links count as items too: "文件" would be wrong for them.
    // The item being worked on is the one after those finished.
    const int current = qBound(qMin(1, itemCount), itemsDone + 1, itemCount);
    return QStringLiteral("第 %1 项，共 %2 项").arg(current).arg(itemCount);
}

QString outcomeReason(EntryOutcome outcome)
{
    // There is no default case, so a compiler can warn when a new enumerator has no text. A value
    // outside the listed ones ends at the empty string below.
    switch (outcome) {
    case EntryOutcome::Erased: return QStringLiteral("已擦除");
    case EntryOutcome::Cancelled: return QStringLiteral("未完成：操作已取消");
    case EntryOutcome::Vanished: return QStringLiteral("覆写前已不在原处或已被替换，该处没有擦除任何内容");
    case EntryOutcome::PermissionDenied: return QStringLiteral("没有权限，被拒绝");
    case EntryOutcome::ReadOnlyFileSystem: return QStringLiteral("它位于只读文件系统上");
    case EntryOutcome::NameTooLong: return QStringLiteral("路径过长");
    case EntryOutcome::NotRegularFile: return QStringLiteral("设备、管道和套接字从不打开");
    case EntryOutcome::OtherNamesKept:
        return QStringLiteral("另有硬链接指向它的内容：只删除了这个名称，内容为其他名称保留");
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
    case EntryOutcome::WriterUnknown:
        return QStringLiteral("无法确认没有其他程序正在写入此文件：它属于其他用户，只有该用户的程序能被查看；"
                              "为免擦除后内容被写回，未写入任何内容");
    case EntryOutcome::FolderLeft: return QStringLiteral("其中的内容已全部擦除，但文件夹本身未能删除");
    case EntryOutcome::OverwrittenReplaced:
        return QStringLiteral("旧版本的内容已被覆写；擦除期间另一个程序在原处保存了新的版本，新版本未被改动");
    }
    return QString();
}

QString outcomeReason(EntryOutcome outcome, int error)
{
    if (outcome == EntryOutcome::FolderLeft) {
        const QString erased = QStringLiteral("其中的内容已全部擦除，但文件夹本身未能删除：");
        switch (error) {
        case EACCES: return erased + QStringLiteral("它所在的文件夹不允许删除其中的项目（没有写入权限）");
        case EPERM:
            return erased
                   + QStringLiteral("它所在的文件夹不允许删除它（该文件夹设为不可更改或仅追加，"
                                    "或设有粘滞位而两者都不属于你）");
        case EBUSY: return erased + QStringLiteral("它正被使用（例如另有卷装载在它上面）");
        case EROFS: return erased + QStringLiteral("它所在的文件系统是只读的");
        // Any other errno, 0 included, ends up at the general text for a left folder at the
        // bottom.
        default: break;
        }
    }
    if (outcome == EntryOutcome::OverwrittenReplaced) {
        // The errno serves here as a mark of what became of the name: ENOENT for removed, ESTALE
        // for moved elsewhere. Any other value keeps the general text, which speaks of a new
        // version saved in place.
        if (error == ENOENT)
            return QStringLiteral("内容已被覆写；擦除期间另一个程序删除了它的名称");
        if (error == ESTALE)
            return QStringLiteral("内容已被覆写；擦除期间它被移到了别处，那里留下一个已清空的文件");
    }
    if (outcome == EntryOutcome::WriterUnknown && error == EINVAL)
        return QStringLiteral("无法确认没有其他程序正在写入此文件：它所在的文件系统无法告知；"
                              "为免擦除后内容被写回，未写入任何内容");
    return outcomeReason(outcome);
}

// Three results: the places alone or with a count of names not found, that count alone when no
// path is known, or an empty string when there is neither. Callers test for the empty string to
// leave the part out.
QString otherNamesText(const erasure::OtherNames &names)
{
    QStringList shown;
    for (const QByteArray &p : names.paths)
        shown << displayPath(p);
    if (shown.isEmpty() && names.notFound > 0)
        return QStringLiteral("另有 %1 个名称指向它的内容，未能找到它们所在的位置").arg(names.notFound);
    if (shown.isEmpty())
        return QString();
    // The count is formatted on its own and then appended. A further arg() on the whole text would
    // also replace a "%1" that happens to be part of a path.
    QString text = QStringLiteral("内容仍可通过 %1 访问").arg(shown.join(QStringLiteral("、")));
    if (names.notFound > 0)
        text += QStringLiteral("，另有 %1 个名称未能找到").arg(names.notFound);
    return text;
}

QString problemReason(const erasure::EraseProblem &p)
{
    const QString names = otherNamesText(p.otherNames);
    const QString why = outcomeReason(p.outcome, p.error);
    return names.isEmpty() ? why : why + QStringLiteral("；") + names;
}

QString entryReason(const erasure::EntryResult &r)
{
    QStringList parts;
    // Above zero when the problem list holds files kept for their other names, which is how a
    // folder's result is told from that of a single file below. It is also the total from which
    // the remainder is worked out.
    int kept = 0;
    for (const erasure::EraseProblem &p : r.problems)
        kept += p.outcome == EntryOutcome::OtherNamesKept ? 1 : 0;
    if (r.outcome == EntryOutcome::OtherNamesKept && kept > 0)
        // A folder: what it says is of the files inside, not of the folder.
        parts << QStringLiteral("其中 %1 个文件另有硬链接指向其内容：只删除了这些名称，内容为其他名称保留")
                     .arg(r.problemCount);
    else if (r.outcome != EntryOutcome::Erased)
        parts << outcomeReason(r.outcome, r.error);
    if (const QString names = otherNamesText(r.otherNames); !names.isEmpty())
        parts << names;
    // Inside a folder: the first files kept for their other names, each with
    // where its content is still reached.
    constexpr int kShown = 3;
    int told = 0;
    for (const erasure::EraseProblem &p : r.problems) {
        const QString names = p.outcome == EntryOutcome::OtherNamesKept ? otherNamesText(p.otherNames) : QString();
        if (told < kShown && !names.isEmpty()) {
            // Both values go in with one arg() call, which substitutes them in a single pass, so a
            // "%2" inside the path stays as it is.
            parts << QStringLiteral("%1：%2").arg(displayPath(p.path), names);
            ++told;
        }
    }
    // With 5 files kept and 3 told, this reports 2 more. Files with no known names are not told
    // one by one but do count in the remainder. If none was told, the line is left out.
    if (kept > told && told > 0)
        parts << QStringLiteral("另有 %1 个文件也因其他硬链接而保留了内容").arg(kept - told);
    // This part and the next do not depend on the outcome, so an erased entry can still return
    // text.
    if (r.writersUnconfirmed > 0)
        parts << QStringLiteral("其中 %1 个文件无法确认没有其他程序正在写入，仍按要求擦除；"
                                "若确有程序仍在写入，内容可能被写回")
                     .arg(r.writersUnconfirmed);
    if (r.flagsCleared > 0)
        parts << QStringLiteral("已先解除 %1 项的不可更改或仅追加标志").arg(r.flagsCleared);
    return parts.join(QStringLiteral("；"));
}

// Gives one note at most, the first that applies: content still reached by other names, then a
// folder left, then a replaced file.
QString endNote(const QList<erasure::EntryResult> &results)
{
    QList<QByteArray> reached;
    bool folderLeft = false, replaced = false;
    // Run on each entry and on each problem inside it, so something deep in a folder counts like a
    // chosen item. A kept file with no known path adds nothing to reached and so does not bring up
    // the first note.
    auto look = [&](EntryOutcome outcome, const erasure::OtherNames &names) {
        if (outcome == EntryOutcome::OtherNamesKept)
            reached += names.paths;
        folderLeft = folderLeft || outcome == EntryOutcome::FolderLeft;
        replaced = replaced || outcome == EntryOutcome::OverwrittenReplaced;
    };
    for (const erasure::EntryResult &r : results) {
        look(r.outcome, r.otherNames);
        for (const erasure::EraseProblem &p : r.problems)
            look(p.outcome, p.otherNames);
    }
    if (!reached.isEmpty())
        return QStringLiteral("另有硬链接的文件只删除了所选的名称，内容仍可通过 %1%2 访问。")
            .arg(displayPath(reached.first()), reached.size() > 1 ? QStringLiteral(" 等") : QString());
    if (folderLeft)
        return QStringLiteral("文件夹中的内容已全部擦除，但文件夹本身未能删除。");
    if (replaced)
        return QStringLiteral("擦除期间有文件被另一个程序保存了新版本：旧版本已被覆写，新版本未被改动。");
    return QString();
}

QString writerUnknownNote(int entries)
{
    return QStringLiteral("无法确认没有其他程序正在写入其中 %1 项的文件，这些文件未被改动。").arg(entries);
}

QString eraseAnywayQuestion()
{
    return QStringLiteral("仍要擦除这些文件吗？");
}

QString eraseAnywayDetail()
{
    return QStringLiteral("无法确认没有其他程序正在写入它们（例如它们属于其他用户，该用户的程序无法查看）。"
                          "若确有程序仍在写入，擦除后内容可能被写回磁盘。");
}

QString notRecordedNote(const QString &reason)
{
    return QStringLiteral("本次擦除未能记入擦除历史：%1").arg(reason);
}

// Decodes by hand because a stock decoder puts the same replacement character for different bad
// bytes, and two paths could then look alike. Doubling the backslash serves the same end: a real
// newline shows as \n, a backslash followed by n as \\n.
QString displayPath(const QByteArray &path)
{
    QString out;
    out.reserve(path.size());
    // Read as unsigned so that bytes from 0x80 up compare as positive values in the range checks
    // below.
    const auto *p = reinterpret_cast<const unsigned char *>(path.constData());
    const qsizetype n = path.size();
    auto hex = [&out](unsigned char b) { out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0')); };
    // The loop header does not advance i; each branch must do so itself, by one byte or by the
    // whole sequence.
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
        // Lead bytes 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 would
        // pass U+10FFFF. They and stray continuation bytes leave len at 0.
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
        // The length is checked before the loop reads ahead, so a sequence cut off at the end of
        // the path fails here instead of being read past its end.
        bool ok = len > 0 && i + len <= n;
        // Each continuation byte adds six bits. For e6 93 a6, cp goes from 0x6 to 0x193 to 0x64e6,
        // which is 擦.
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (ok) {
            // Overlong forms, surrogates and values past U+10FFFF do not decode.
            const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            // For example, e0 80 af yields 0x2f, below the 0x800 minimum for three bytes, and ed
            // a0 80 yields the surrogate 0xd800. Both are refused.
            ok = cp >= min && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        }
        if (!ok) {
            // Just this one byte is escaped and the next is examined afresh, so e6 41 shows as
            // \xe6A and the valid A survives.
            hex(c);
            ++i;
            continue;
        }
        // C1 controls and the line and paragraph separators break lines too.
        if ((cp >= 0x80 && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029) {
            // Written as the path's bytes, not as a code point: U+0085 shows as \xc2\x85.
            for (int k = 0; k < len; ++k)
                hex(p[i + k]);
        } else {
            // A code point above U+FFFF needs two UTF-16 units, which fromUcs4 produces.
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
    // An empty list means no entry was stopped halfway, so the rest can be called unchanged. The
    // names are inserted as given, already escaped by the caller.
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
    // A negative size is raised to 0 first, since the cast to unsigned would turn it into an
    // enormous number.
    const QString size = SizeText::byteToSizeWithByte(uint64_t(qMax<qint64>(0, bytes)));
    // What could not be read is not counted: the real total is larger.
    return what
           + (incomplete ? QStringLiteral("，至少 %1（有些内容无法读取）。") : QStringLiteral("，共 %1。")).arg(size);
}

QString keptContentText(qint64 files, qint64 bytes)
{
    // The file count alone decides whether there is a note; kept files of zero size are still
    // mentioned.
    if (files <= 0)
        return QString();
    return QStringLiteral("其中 %1 个文件另有硬链接指向其内容（%2，不计在上面的大小中）：只删除所选的名称，"
                          "内容为其他名称保留，不会被覆盖。")
        .arg(files)
        .arg(SizeText::byteToSizeWithByte(uint64_t(qMax<qint64>(0, bytes))));
}

} // namespace EraseTexts
