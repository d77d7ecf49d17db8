/*
 * Decides what a disk window offers and says: which buttons are live for a volume, which name a
 * rename or format ends up with, and how the disk utility's English output reads in Chinese. The
 * translations rest on tables of patterns and texts; firstAidText and toolErrorText compile theirs
 * on first use and go through toolText line by line. refusalText tries its hints first and falls
 * back on toolErrorText for a line without one. The only state a caller can change is the list of
 * format choices.
 */
#include "core/disktools/DiskToolsRules.h"

#include <QRegularExpression>

namespace disktools {

bool isVolumeMounted(const VolumeObj &v)
{
    return !v.volumeMountPoint.isEmpty();
}

// Rename mode switches off every action and shows only the save button; mountShowsUnmount still
// follows the volume, so the wording does not change meanwhile.
ButtonStates buttonStates(const VolumeObj &v, bool renameMode)
{
    ButtonStates s;
    const bool mounted = isVolumeMounted(v);
    s.mountShowsUnmount = mounted;
    s.open = !renameMode && mounted;
    // Follows bCanEject whether or not the volume is mounted; mountShowsUnmount tells which of the
    // two the button does.
    s.mount = !renameMode && v.bCanEject;
    // A file system can be verified and repaired unmounted too (the
    // checker wants it unmounted anyway).
    s.firstAid = !renameMode && (mounted || v.block.holdsFileSystem());
    s.rename = !renameMode && mounted;
    // The volume mounted at "/" holds the running system, so formatting it is not offered.
    s.format = !renameMode && mounted && v.volumeMountPoint != QLatin1String("/");
    s.eject = !renameMode && v.bCanEject;
    s.saveVisible = renameMode;
    return s;
}

bool isFatName(const QString &filesystemName)
{
    const QString n = filesystemName.toLower();
    // The disk utility names FAT volumes "MS-DOS FAT32" (FAT16, FAT12 for small
    // ones); "fat32" is the short form some tools print.
    return n == QLatin1String("fat32") || n.startsWith(QLatin1String("ms-dos fat"));
}

namespace {
// Only an empty string or exactly one space is blank; two spaces count as a name.
bool isBlank(const QString &s)
{
    return s.isEmpty() || s == QLatin1String(" ");
}
QString fatLabel(const QString &s)
{
    // Uppercase comes before the cut because it can lengthen a text ("ß" becomes "SS"), and the
    // label must end up with at most 11 characters. "My Backup Disk" becomes "MY BACKUP D".
    return s.toUpper().left(11);
}
} // namespace

std::optional<QString> renameTarget(const std::optional<QString> &typed, const QString &filesystemName)
{
    // No value and a blank one both mean that there is nothing to rename.
    if (!typed || isBlank(*typed))
        return std::nullopt;
    return isFatName(filesystemName) ? fatLabel(*typed) : *typed;
}

namespace {
// Hands out a reference to one list, so that the setter and the getter below work on the same
// object.
QList<platform::FormatChoice> &fixedChoices()
{
    static QList<platform::FormatChoice> choices;
    return choices;
}
} // namespace

QList<platform::FormatChoice> formatChoices()
{
    // An empty list means that none was set, so calling setFormatChoices with an empty list goes
    // back to the platform's choices.
    return fixedChoices().isEmpty() ? platform::formatChoices() : fixedChoices();
}

void setFormatChoices(const QList<platform::FormatChoice> &choices)
{
    fixedChoices() = choices;
}

QString formatLabel(const QString &type)
{
    for (const platform::FormatChoice &c : formatChoices()) {
        if (c.type == type)
            return c.label;
    }
    // A type outside the list serves as its own label.
    return type;
}

bool canChangeType(const QString &filesystemName)
{
    return !filesystemName.toLower().contains(QLatin1String("ntfs"));
}

QString formatName(const QString &typed, const QString &type)
{
    // A blank name becomes "NEW", which the FAT rule leaves as it is.
    const QString name = isBlank(typed) ? QStringLiteral("NEW") : typed;
    return type == QLatin1String("MS-DOS FAT32") ? fatLabel(name) : name;
}

QString typeText(const QString &filesystemName)
{
    // Also catches "(null)", the usual print of a missing string. The match is case-sensitive.
    if (filesystemName.isEmpty() || filesystemName.contains(QLatin1String("null")))
        return QStringLiteral("未知格式");
    return filesystemName;
}

QString sizeLineFree(const VolumeObj &v)
{
    return v.freeSizeText();
}

QString sizeLineRest(const VolumeObj &v)
{
    // Starts with a space because it continues the text of sizeLineFree on the same line.
    return QStringLiteral(" 可用，共 %1").arg(v.totalSizeText());
}

namespace {

// What the disk service or the tool said, and what the user can do about it.
struct Hint {
    const char *pattern; // matched without letter case against the reason
    const char *text;
};
// Order matters, since the first pattern that fits a line wins: a line with both "device is busy"
// and "not mounted" gets the text about the busy volume.
const Hint kHints[] = {
    {"not ?authori[sz]ed|NotAuthorized|authentication", "需要管理员权限，请在提示时输入密码。"},
    {"dismissed|cancelled by the user", "管理员授权已取消，卷未更改。"},
    {"target is busy|device is busy|is busy|in use", "卷正在被使用，请关闭正在使用其中文件的程序后重试。"},
    {"Another disk operation is running", "该卷上正在进行另一项磁盘操作，请在它结束后重试。"},
    {"Could not find disk|is gone|No such (file or directory|device)",
     "找不到该卷，它可能已被移除。请重新插入后重试。"},
    {"names more than one volume", "有多个卷使用这个名称，请用设备路径（/dev/...）指定。"},
    {"read-only|read only", "该卷是只读的，无法更改。"},
    {"not mounted", "卷没有装载。"},
    {"UDisks2 is not available|system bus is not running", "磁盘服务（UDisks2）没有运行，请启动它后重试。"},
    {"did not answer in time|Timeout|timed out", "磁盘服务没有及时响应，请稍后重试。"},
};

} // namespace

QString refusalText(const QString &error)
{
    // Compiled once, in the order of kHints, so that one index serves both lists in the loop
    // below.
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> out;
        for (const Hint &h : kHints)
            out << QRegularExpression(QString::fromLatin1(h.pattern), QRegularExpression::CaseInsensitiveOption);
        return out;
    }();
    QStringList said;
    for (const QString &line : error.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString text;
        // The loop stops as soon as text is filled, so a hint's text must not be empty.
        for (qsizetype i = 0; i < patterns.size() && text.isEmpty(); ++i) {
            if (patterns.at(i).match(line).hasMatch())
                text = QString::fromUtf8(kHints[i].text);
        }
        if (text.isEmpty()) {
            // The tool's own sentence in Chinese; its leading "无法…：" repeats
            // the heading above it, so only the reason stays.
            text = toolErrorText(line.trimmed());
            // "Error: could not mount /dev/sdb1: bad superblock" first becomes "无法装载 /dev/sdb1：bad
            // superblock", and the cut at the first full-width colon leaves "bad superblock". A
            // sentence without that colon stays whole.
            const qsizetype colon = text.indexOf(QStringLiteral("："));
            if (colon > 0 && text.startsWith(QStringLiteral("无法")))
                text = text.mid(colon + 1);
        }
        // Several lines can lead to the same hint, which is shown once, at its first place.
        if (!said.contains(text))
            said << text;
    }
    return said.join(QLatin1Char('\n'));
}

int firstAidProgress(int chunksReceived)
{
    // Each chunk counts as 5 percent: 3 chunks give 15 and 19 give 95, while 20 or more stay at
    // 99, so output alone never shows the run as complete.
    return qBound(0, chunksReceived * 5, 99);
}

namespace {

// A line dravoni-diskutil writes and how the window says it. The first
// capture is the kind of run ("repair" or "Repairing" picks the repair's
// text; empty for a line of one kind), the others are %1, %2, %3.
struct ToolLine {
    const char *pattern;
    const char *check;
    const char *repair; // null: the same as check
};

// What verifyvolume and repairvolume write while they run.
const ToolLine kFirstAidLines[] = {
    {R"(^Started file system (verification|repair) on (\S+) \((.*)\)$)", "开始检查“%2”（%1）的文件系统",
     "开始修复“%2”（%1）的文件系统"},
    {R"(^File system (verification|repair) is not available for no file system volumes$)", "卷上没有文件系统，不能检查",
     "卷上没有文件系统，不能修复"},
    {R"(^File system (verification|repair) is not available for (.*) volumes$)", "本机不能检查 %1 卷",
     "本机不能修复 %1 卷"},
    {R"(^File system (verification|repair) could not start: the volume is in use$)", "无法开始检查：卷正在被使用",
     "无法开始修复：卷正在被使用"},
    {R"(^File system (verification|repair) failed: (.*)$)", "检查失败：%1", "修复失败：%1"},
    {R"(^Finished file system (verification|repair) on (\S+) \((.*)\)$)", "“%2”（%1）的文件系统检查已结束",
     "“%2”（%1）的文件系统修复已结束"},
    {R"(^(Checking|Repairing) file system \((.*)\)$)", "正在检查文件系统（%1）", "正在修复文件系统（%1）"},
    {R"(^()The volume (.*) appears to be OK$)", "卷“%1”未发现问题", nullptr},
    {R"(^()The volume (.*) was found corrupt and needs to be repaired$)", "卷“%1”已损坏，需要修复", nullptr},
    {R"(^()The volume (.*) was repaired successfully$)", "卷“%1”已修复", nullptr},
    {R"(^()The volume (.*) could not be repaired$)", "卷“%1”无法修复", nullptr},
    {R"(^()Unmounting disk$)", "正在卸载磁盘", nullptr},
    {R"(^()Remounting disk$)", "正在重新装载磁盘", nullptr},
};

// Why an operation was refused or failed, as the disk utility tells it on
// standard error; the reason UDisks2 gave (%-last) stays as it came.
const ToolLine kToolErrors[] = {
    {R"(^()Another disk operation is running on (\S+); try again when it has ended$)",
     "%1 上正在进行另一项磁盘操作，请在它结束后重试", nullptr},
    {R"(^()Could not find disk: (.*)$)", "找不到磁盘：%1", nullptr},
    {R"(^()Error: could not unmount (\S+): (.*)$)", "无法卸载 %1：%2", nullptr},
    {R"(^()Error: could not erase (\S+): (.*)$)", "无法格式化 %1：%2", nullptr},
    {R"(^()Error: could not mount (\S+) again: (.*)$)", "无法重新装载 %1：%2", nullptr},
    {R"(^()Error: could not mount (\S+): (.*)$)", "无法装载 %1：%2", nullptr},
    {R"(^()Unknown file system type: (.*)$)", "未知的文件系统类型：%1", nullptr},
    {R"(^()Could not erase (\S+): the name takes (\d+) bytes, (.*) labels hold at most (\d+)$)",
     "无法格式化 %1：名称占 %2 字节，%3 卷的名称最多 %4 字节", nullptr},
    {R"(^()Could not reformat (\S+): it holds no file system that can be made again$)",
     "无法重新格式化 %1：它没有可以重新创建的文件系统", nullptr},
    {R"(^()Volume on (\S+) failed to mount: it holds no file system$)", "无法装载 %1 上的卷：它没有文件系统", nullptr},
    {R"(^()Volume on (\S+) failed to mount: (.*)$)", "无法装载 %1 上的卷：%2", nullptr},
    {R"(^()Volume (.*) on (\S+) failed to unmount: (.*)$)", "无法卸载 %2 上的卷“%1”：%3", nullptr},
    {R"(^()Disk (\S+) could not be ejected: (.*)$)", "无法弹出磁盘 %1：%2", nullptr},
    {R"(^()Volume on (\S+) cannot be renamed: it holds no file system that can be named$)",
     "无法重命名 %1 上的卷：它没有可以命名的文件系统", nullptr},
    {R"(^()Volume on (\S+) cannot be renamed: the name takes (\d+) bytes, (.*) labels hold at most (\d+)$)",
     "无法重命名 %1 上的卷：名称占 %2 字节，%3 卷的名称最多 %4 字节", nullptr},
    {R"(^()Volume on (\S+) could not be renamed: the volume is gone$)", "无法重命名 %1 上的卷：卷已不在", nullptr},
    {R"(^()Volume on (\S+) could not be renamed: (.*)$)", "无法重命名 %1 上的卷：%2", nullptr},
    {R"(^()Volume on (\S+) was renamed to (.*) but could not be mounted again: (.*)$)",
     "%1 上的卷已重命名为“%2”，但无法重新装载：%3", nullptr},
    {R"(^()Error: (\S+) \((.*)\) cannot be checked on this system$)", "本机不能检查 %1（%2）", nullptr},
    {R"(^()Error: the volume on (\S+) is gone$)", "%1 上的卷已不在", nullptr},
    {R"(^Error: (verification|repair) of (\S+) failed: (.*)$)", "检查 %1 失败：%2", "修复 %1 失败：%2"},
    {R"(^()(.*) volumes cannot be created on Linux; choose one of: (.*)$)", "本机不能创建 %1 卷，可以选择：%2",
     nullptr},
    {R"(^()(.*) file systems cannot be created: (\S+) is not installed$)", "不能创建 %1 文件系统：没有安装 %2",
     nullptr},
    {R"(^()the disk utility could not be started$)", "无法启动磁盘工具", nullptr},
    {R"(^()the disk utility did not answer in time$)", "磁盘工具没有及时响应", nullptr},
    {R"(^()the disk utility stopped unexpectedly$)", "磁盘工具意外停止", nullptr},
};

// A table with its patterns compiled once.
struct CompiledTable {
    // Runs parallel to expressions: entry i of one belongs to entry i of the other. The pointers
    // lead into the table itself, which must outlive this object; the static tables above do.
    QList<const ToolLine *> lines;
    QList<QRegularExpression> expressions;
};

// Taking the array by reference lets N be deduced and makes &l the address of the real row, not of
// a copy.
template<size_t N>
CompiledTable compile(const ToolLine (&table)[N])
{
    CompiledTable t;
    for (const ToolLine &l : table) {
        t.lines.append(&l);
        t.expressions.append(QRegularExpression(QString::fromLatin1(l.pattern)));
    }
    return t;
}

QString toolLine(const QString &line, const CompiledTable &table)
{
    // The first match wins, so a narrow pattern has to stand before a wide one. "failed to mount:
    // it holds no file system" comes before "failed to mount: (.*)", which would otherwise swallow
    // it and leave the reason in English.
    for (qsizetype i = 0; i < table.expressions.size(); ++i) {
        const QRegularExpressionMatch m = table.expressions.at(i).match(line);
        if (!m.hasMatch())
            continue;
        const ToolLine &l = *table.lines.at(i);
        // Rows with an empty first capture are never a repair here and use check, as do rows whose
        // repair text is null.
        const bool repair = m.captured(1) == QLatin1String("repair") || m.captured(1) == QLatin1String("Repairing");
        const QString text = QString::fromUtf8(repair && l.repair ? l.repair : l.check);
        // The disk utility calls a volume without a label "Untitled"; the
        // screens call it "未命名".
        auto cap = [&m](int n) {
            const QString c = m.captured(n);
            return c == QLatin1String("Untitled") ? VolumeObj::unlabelledName() : c;
        };
        // One pass over the text, so that a volume name holding "%1" stays as it is.
        switch (m.lastCapturedIndex()) {
        // The index counts the first capture too, so 2 means one value to fill in. "Volume Data on
        // /dev/sdb1 failed to unmount: target busy" has index 4; its text puts %2 before %1 and
        // reads "无法卸载 /dev/sdb1 上的卷“Data”：target busy".
        case 2: return text.arg(cap(2));
        case 3: return text.arg(cap(2), cap(3));
        case 4: return text.arg(cap(2), cap(3), cap(4));
        case 5: return text.arg(cap(2), cap(3), cap(4), cap(5));
        // Only the first capture exists, so the text has no places to fill.
        default: return text;
        }
    }
    // A line that no pattern knows is passed on unchanged rather than lost.
    return line;
}

QString toolText(const QString &text, const CompiledTable &table)
{
    // Empty parts are kept, so blank lines and a final line break survive the join; firstAidRow
    // relies on that.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = toolLine(line, table);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The patterns are anchored at both ends of a line, so a chunk has to hold whole lines; a piece of
// one would stay in English.
QString firstAidText(const QString &chunk)
{
    static const CompiledTable table = compile(kFirstAidLines);
    return toolText(chunk, table);
}

QString toolErrorText(const QString &error)
{
    static const CompiledTable table = compile(kToolErrors);
    return toolText(error, table);
}

QString firstAidRow(const QString &chunk)
{
    const QString text = firstAidText(chunk);
    // Takes off one line break only: "A\nB\n" stays two lines, without an empty third one at the
    // bottom of the row.
    return text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
}

int firstAidRowHeight(int textHeight)
{
    const int h = qMax(20, textHeight);
    // Heights from 31 to 35 are raised to 36; others keep their value, with 20 as the least. So 12
    // gives 20, 30 stays 30, 33 gives 36 and 50 stays 50.
    return h > 30 && h < 36 ? 36 : h;
}

} // namespace disktools
