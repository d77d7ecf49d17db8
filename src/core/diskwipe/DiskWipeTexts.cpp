/*
 * Turns the outcomes, error codes and byte counts of disk wipes into the Chinese sentences the
 * user reads. The functions keep no state and can be called in any order. The more exact
 * failureReason falls back to the general one, and sizes are formatted by SizeText. The wording
 * separates data that was overwritten from data that is merely out of view, so a changed sentence
 * must keep that difference.
 */
#include "core/diskwipe/DiskWipeTexts.h"

#include "core/diskwipe/FillFolder.h"
#include "core/settings/SizeText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace DiskWipeTexts {

QString cancelledTitle()
{
    return QStringLiteral("已取消");
}

QString cancelledNote(bool reformatted)
{
    return reformatted
               ? QStringLiteral("擦除已被取消。磁盘已重新格式化，原有文件已不可见，但未被覆盖的空间仍可能留有旧数据。")
               : QStringLiteral("擦除已被取消，磁盘上已被覆盖的数据无法恢复，其余部分没有被擦除。");
}

QString freeSpaceDone()
{
    return QStringLiteral("剩余磁盘空间擦除完成。");
}

QString notAllReached(bool freeSpace)
{
    return freeSpace ? QStringLiteral("剩余空间未能全部擦除") : QStringLiteral("磁盘上的数据未能全部擦除");
}

QString wholeVolumeDone()
{
    return QStringLiteral("该磁盘或设备上的所有数据均被成功擦除。");
}

// The switch has no default, so a compiler can warn when a new outcome lacks a text. The return
// after it serves values outside the enumeration.
QString failureReason(diskwipe::FreeSpaceOutcome outcome)
{
    using diskwipe::FreeSpaceOutcome;
    switch (outcome) {
    case FreeSpaceOutcome::Completed: return QString();
    case FreeSpaceOutcome::Cancelled: return QStringLiteral("该操作被用户取消。");
    case FreeSpaceOutcome::FolderUnavailable:
        return QStringLiteral("硬盘驱动器已被占用或为只读，关闭其他程序或删除只读属性以重试。");
    case FreeSpaceOutcome::NoWritePermission: return QStringLiteral("您没有文件的“读取”和“写入”权限。");
    case FreeSpaceOutcome::WriteFailed: return QStringLiteral("写入磁盘时出错，剩余空间未能全部擦除。");
    case FreeSpaceOutcome::VolumeUnavailable: return QStringLiteral("该卷未挂载或已被移除，请重试。");
    case FreeSpaceOutcome::Unreached: return QStringLiteral("有部分剩余空间未能写入，其中可能仍留有已删除的数据。");
    case FreeSpaceOutcome::VerifyFailed:
        return QStringLiteral("校验失败：读回的数据与写入的不一致，剩余空间未能确认已擦除。");
    }
    return QString();
}

// The error is looked at only for FolderUnavailable and may be an errno value or one of
// FillFolder's own constants. FolderUnavailable with ELOOP gives the sentence about a link, with
// EROFS the general one; WriteFailed ignores the error.
QString failureReason(diskwipe::FreeSpaceOutcome outcome, int error)
{
    if (outcome == diskwipe::FreeSpaceOutcome::FolderUnavailable) {
        if (error == diskwipe::FillFolder::kNoPlace)
            return QStringLiteral("您无法在这个磁盘上写入：磁盘顶层不可写，个人文件夹不在这个磁盘上，"
                                  "磁盘上也没有公共临时文件夹（如 /var/tmp）。没有写入任何数据；请以管理员身份运行。");
        // ELOOP is what an open that refuses links reports for a symbolic link, and ENOTDIR means
        // that something other than a folder has the name.
        if (error == ELOOP || error == ENOTDIR)
            return QStringLiteral("卷上的 .QXFL 不是文件夹（可能是指向别处的链接），为安全起见没有在其中写入。"
                                  "请检查并删除它后重试。");
        if (error == diskwipe::FillFolder::kOwnedByOtherUser)
            return QStringLiteral("卷上的 .QXFL 文件夹属于其他用户，为安全起见没有在其中写入，也没有删除其中的文件。"
                                  "请检查并删除它后重试。");
    }
    return failureReason(outcome);
}

QString unreachedNote(qint64 unreachedBytes, bool asSuperuser)
{
    // This test also guards the unsigned cast below: -1 would become 18446744073709551615 bytes.
    if (unreachedBytes <= 0)
        return QString();
    const QString size = SizeText::byteToSizeWithByte(uint64_t(unreachedBytes));
    if (asSuperuser)
        return QStringLiteral("有 %1 的剩余空间未被擦除：文件系统不允许写入这部分空间，其中可能仍留有已删除的数据。")
            .arg(size);
    return QStringLiteral("文件系统为管理员保留的 %1 空间未被擦除：普通用户无法写入这部分空间，"
                          "其中可能仍留有已删除的数据。以管理员身份运行可擦除这部分空间。")
        .arg(size);
}

// Unlike unreachedNote, this gives a sentence for zero too, so the caller decides whether there is
// anything to say. The count must not be negative, because it is cast to unsigned.
QString reservedBeforeRun(qint64 reservedBytes)
{
    return QStringLiteral("文件系统为管理员保留了 %1 的空间，普通用户无法写入，这部分空间不会被覆盖，"
                          "其中可能仍留有已删除的数据。以管理员身份运行可擦除这部分空间。")
        .arg(SizeText::byteToSizeWithByte(uint64_t(reservedBytes)));
}

QString oldInodesNote()
{
    return QStringLiteral("格式化不会重写旧的 inode 表：旧文件的 inode（大小、时间，以及存放在 inode 内的扩展属性值）"
                          "可能仍可读取，文件名和文件内容不在其中。");
}

QString resultText(bool succeeded)
{
    return succeeded ? QStringLiteral("擦除成功") : QStringLiteral("擦除失败");
}

QString reformattedNotFilled(RefindFailure why)
{
    // The shared opening has no full stop: each case goes on with a colon, the cause and what to
    // do next, and the last return closes the sentence for an unknown value.
    const QString said = QStringLiteral("卷已重新格式化，原有数据仍未被覆盖");
    switch (why) {
    case RefindFailure::NoNewFileSystem:
        // The 30 seconds are written into the text, so they must be changed together with the wait
        // they describe.
        return said + QStringLiteral("：等待 30 秒后，该设备上仍没有出现新的文件系统。请重新插入磁盘后再次擦除。");
    case RefindFailure::NotMounted:
        return said + QStringLiteral("：无法装载格式化后的卷。请在“磁盘工具”中装载它后再次擦除。");
    case RefindFailure::Unreadable:
        return said + QStringLiteral("：无法打开格式化后的卷。请在“磁盘工具”中检查它后再次擦除。");
    }
    return said + QStringLiteral("。");
}

QString reformatNotStarted()
{
    return QStringLiteral("无法启动磁盘格式化，该磁盘上的数据没有被擦除。");
}

QString leftoversRemain()
{
    return QStringLiteral("格式化后磁盘上仍有文件无法擦除，该磁盘上的数据没有被全部擦除。");
}

} // namespace DiskWipeTexts

// The reason is trimmed first, so one made only of blanks or newlines counts as none and the
// sentence does not end in a bare colon.
QString DiskWipeTexts::reformatFailed(const QString &toolReason)
{
    const QString why = toolReason.trimmed();
    return why.isEmpty() ? QStringLiteral("格式化失败，磁盘上的数据未被擦除。")
                         : QStringLiteral("格式化失败，磁盘上的数据未被擦除：%1").arg(why);
}

QString DiskWipeTexts::fullDiskWarning()
{
    return QStringLiteral(
        "这是系统或个人文件夹所在的磁盘。擦除期间磁盘会被完全写满，此时正在写入文件的程序可能会出错或丢失未保存的内容；"
        "每一遍写满后会立即释放空间。建议先关闭其他程序。");
}

QString DiskWipeTexts::volumeChanged()
{
    return QStringLiteral("所选磁盘已被移除或更换，没有擦除任何数据。");
}

// Reads the same as resultText(false), but is kept apart so that the end page and the history can
// be reworded separately.
QString DiskWipeTexts::failedTitle()
{
    return QStringLiteral("擦除失败");
}
