/*
 * Turns what the platform layer reports about the storage under a path into warnings for the user.
 * forPaths examines the chosen paths in turn, has forCaveats translate the findings of each, and
 * merges the lists down to one warning per kind. text then joins a list into one string for
 * display. Nothing is kept between calls, so the result depends only on the arguments and on what
 * the storage reports at that moment.
 */
#include "core/erasure/StorageWarning.h"

#include <algorithm>

// The tests run in the order of Kind and append at most one entry per kind, so one path's list
// comes out sorted and without duplicates. A new kind has to be tested at its place in the enum to
// keep that. Several tests can hold at once; when none does, the list is empty.
QList<StorageWarning> StorageWarning::forCaveats(const platform::StorageCaveats &c)
{
    QList<StorageWarning> out;
    if (c.copyOnWrite) {
        out.append({Kind::CopyOnWrite,
                    QStringLiteral("此位置所在的 %1 文件系统采用写时复制并可保留快照：覆盖时数据会写到新的位置，"
                                   "原来的内容可能仍留在旧的数据块或快照中，无法保证被彻底擦除。")
                        .arg(c.fileSystem),
                    QStringLiteral("请先删除该卷上包含这些文件的所有快照，擦除后再擦除该卷的剩余空间；"
                                   "若要确保无法恢复，请擦除整个卷，或今后在全盘加密的卷上存放敏感数据。")});
    }
    if (c.sharedExtents) {
        out.append(
            {Kind::SharedExtents,
             QStringLiteral("此文件与其他文件或快照共用数据块（例如 reflink 副本或去重）：覆盖只会为它写入新的副本，"
                            "共用的原始数据仍然留在磁盘上，无法保证被彻底擦除。"),
             QStringLiteral("请一并擦除共用这些数据的其他副本和快照，然后擦除该卷的剩余空间。")});
    }
    if (c.flash()) {
        out.append(
            {Kind::Flash,
             QStringLiteral("此位置位于闪存设备（固态硬盘、U 盘、存储卡或会回收已删除块的虚拟磁盘）上：设备会把每次写入"
                            "映射到新的存储单元，旧数据可能留在无法直接访问的备用区域，覆盖无法保证彻底擦除。"),
             QStringLiteral("请使用设备自带的安全擦除功能（ATA Secure Erase 或 NVMe Sanitize）擦除整个设备；"
                            "或在全盘加密的设备上存放敏感数据，需要销毁时删除其密钥。")});
    }
    // lowerLayerCopy counts only on a stacked file system. Both branches report the same kind, so
    // a path gets exactly one of the two texts: the files stay unerased, or writing copies them up
    // and leaves the lower originals.
    if (c.stacked && c.lowerLayerCopy) {
        out.append({Kind::LowerLayer,
                    QStringLiteral("此位置位于叠加文件系统（overlay 等）上，所选内容来自下层：原始文件留在下层中，"
                                   "通过叠加挂载无法覆盖它，这些文件不会被擦除。"),
                    QStringLiteral("请直接擦除下层目录中的原始文件，或擦除下层所在的卷。")});
    } else if (c.stacked) {
        out.append({Kind::LowerLayer,
                    QStringLiteral("此位置位于叠加文件系统（overlay 等）上：来自下层的文件在写入时会被复制到上层，"
                                   "下层中的原始内容不会被覆盖。"),
                    QStringLiteral("请直接擦除下层目录中的原始文件，或擦除下层所在的卷。")});
    }
    if (c.journaledData) {
        out.append({Kind::JournaledData,
                    QStringLiteral("此位置所在的 ext4 卷以 data=journal 方式挂载：文件内容在写入前会先写入日志，"
                                   "日志中可能仍留有原来内容的副本，无法保证被彻底擦除。"),
                    QStringLiteral("请在擦除后擦除该卷的剩余空间；若要确保无法恢复，请擦除整个卷，"
                                   "或以默认的 data=ordered 方式重新挂载后再存放敏感数据。")});
    }
    if (c.inlineData) {
        out.append(
            {Kind::InlineData,
             QStringLiteral("所选内容中有文件把数据直接存放在 inode 中（ext4 的 inline_data）：内容也会留在 inode 表"
                            "和日志中，覆盖无法保证彻底擦除。"),
             QStringLiteral("请在擦除后擦除该卷的剩余空间；若要确保无法恢复，请擦除整个卷。")});
    }
    if (c.attributesLogged) {
        // Only the exact lower-case name "xfs" is respelled; any other name goes into the text as
        // reported.
        const QString fs = c.fileSystem == QLatin1String("xfs") ? QStringLiteral("XFS") : c.fileSystem;
        out.append({Kind::AttributesLogged,
                    QStringLiteral("所选内容中有带扩展属性值的文件或文件夹：属性值属于元数据，覆盖后 %1 的日志中仍可能"
                                   "留有它们的副本，直到被以后的写入覆盖为止，无法保证被彻底擦除。")
                        .arg(fs),
                    QStringLiteral("日志会被以后的写入逐渐覆盖，但无法确定何时；若要确保无法恢复，请擦除整个卷。")});
    }
    if (c.inMemory) {
        out.append({Kind::InMemory,
                    QStringLiteral("此位置位于内存文件系统（tmpfs）上：内容存放在内存中，可能已被换出到交换区；"
                                   "擦除只能覆盖内存中的这一份，交换区中的旧副本无法触及。"),
                    QStringLiteral("若要确保无法恢复，请在擦除后重启计算机，并使用加密的交换区（或不使用交换区）。")});
    }
    if (c.flagLocked && c.canClearFlags) {
        out.append({Kind::FlagLocked,
                    QStringLiteral("所选内容中有设为不可更改（immutable）或仅追加（append-only）的文件或文件夹："
                                   "擦除时会先解除这些标志，再覆盖并删除其中的内容。"),
                    QStringLiteral("若要保留这些标志所保护的内容，请取消本次擦除。")});
    } else if (c.flagLocked) {
        out.append({Kind::FlagLocked,
                    QStringLiteral("所选内容中有设为不可更改（immutable）或仅追加（append-only）的文件或文件夹："
                                   "只有管理员能解除这些标志，它们及其中的内容不会被擦除。"),
                    QStringLiteral("请先以管理员身份解除这些标志（chattr -i -a），或以管理员身份擦除。")});
    }
    return out;
}

QList<StorageWarning> StorageWarning::forPaths(const QStringList &paths)
{
    QList<StorageWarning> out;
    for (const QString &path : paths) {
        // kKinds must equal the number of enumerators. out holds no kind twice, so at nine entries
        // further paths can add nothing and are not examined; a smaller kKinds would end the
        // search too early.
        if (out.size() == kKinds)
            break; // every kind is already said
        for (const StorageWarning &w : forCaveats(platform::storageCaveats(path))) {
            bool seen = false;
            for (const StorageWarning &o : out)
                seen = seen || o.kind == w.kind;
            if (!seen)
                out.append(w);
        }
    }
    // Kinds first met on a later path were appended at the end: JournaledData (4) from the first
    // path and Flash (2) from the second come out as Flash, JournaledData.
    std::stable_sort(out.begin(), out.end(),
                     [](const StorageWarning &a, const StorageWarning &b) { return a.kind < b.kind; });
    return out;
}

QString StorageWarning::text(const QList<StorageWarning> &warnings, bool purgeOffered)
{
    QStringList paragraphs;
    for (const StorageWarning &w : warnings) {
        // Only the advice for flash is replaced, and only when the purge is offered; the cannot
        // part stays the same.
        const QString instead = purgeOffered && w.kind == Kind::Flash ? QStringLiteral(
                                    "可用设备自带的清除功能擦除整个设备：选择下方的“清除（设备自带）”。")
                                                                      : w.instead;
        paragraphs.append(w.cannot + QStringLiteral("\n建议：") + instead);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
