#include "core/traces/TraceTexts.h"

#include "core/erasure/EraseTexts.h"
#include "core/traces/TraceResults.h"

#include <QDateTime>

namespace TraceTexts {

QString erasedSummary(const traces::EntryTraces &t)
{
    QStringList parts;
    if (t.thumbnails > 0)
        parts << QStringLiteral("缩略图 %1 个").arg(t.thumbnails);
    if (t.recentEntries > 0)
        parts << QStringLiteral("最近使用记录 %1 条").arg(t.recentEntries);
    if (t.trashCopies > 0)
        parts << QStringLiteral("废纸篓中的旧副本 %1 个").arg(t.trashCopies);
    QString text = parts.isEmpty() ? QString() : QStringLiteral("另擦除") + parts.join(QStringLiteral("、"));
    if (t.indexRequests > 0) {
        if (!text.isEmpty())
            text += QStringLiteral("；");
        text += QStringLiteral("已请求 %1 从搜索索引中删除").arg(t.indexes.join(QStringLiteral("、")));
    }
    return text;
}

QString indexNote()
{
    return QStringLiteral("搜索索引的数据库在下次整理之前可能仍保留文件名。");
}

QString trashCopiesTitle()
{
    return QStringLiteral("废纸篓中的旧副本");
}

QString trashLeftText(const QList<traces::TrashCopy> &left)
{
    QStringList where;
    for (const traces::TrashCopy &c : left) {
        const QString w = EraseTexts::displayPath(c.trashFolder);
        if (!where.contains(w))
            where << w;
    }
    return QStringLiteral("废纸篓中还留有 %1 个旧副本（未选择擦除）：%2")
        .arg(left.size())
        .arg(where.join(QStringLiteral("、")));
}

QString trashCopyLine(const traces::TrashCopy &copy)
{
    const QDateTime when = QDateTime::fromString(copy.deletedAt, Qt::ISODate);
    const QString date = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    QString line = EraseTexts::displayPath(copy.originalPath);
    if (!date.isEmpty())
        line += QStringLiteral("（%1 移入废纸篓）").arg(date);
    return line;
}

QString failureText(const QByteArray &path, const QString &reason)
{
    return QStringLiteral("痕迹未能擦除：%1（%2）").arg(EraseTexts::displayPath(path), reason);
}

QString linkedFolderReason()
{
    return QStringLiteral("所在文件夹是符号链接或不属于当前用户，未进入");
}

QString linkedTrashReason()
{
    return QStringLiteral("废纸篓文件夹是符号链接或不属于当前用户，未进入");
}

QString unreadableListReason()
{
    return QStringLiteral("列表文件格式无法识别，未修改");
}

QString notMovedReason()
{
    return QStringLiteral("无法移动以进行擦除");
}

QString notErasedReason()
{
    return QStringLiteral("未能覆盖并删除");
}

QString indexRefusedReason(const QString &index, const QByteArray &toolError)
{
    const QString detail = QString::fromUtf8(toolError).trimmed().section(QLatin1Char('\n'), 0, 0);
    return detail.isEmpty() ? QStringLiteral("无法请求 %1 删除索引").arg(index)
                            : QStringLiteral("无法请求 %1 删除索引：%2").arg(index, detail);
}

} // namespace TraceTexts
