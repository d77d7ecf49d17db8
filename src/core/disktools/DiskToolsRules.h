#pragma once

#include "platform/FileSystem.h"

#include "core/volumes/VolumeObj.h"

#include <QString>
#include <QStringList>

#include <optional>

// The Disk tools' rules that are not widgets: when a volume counts as mounted,
// which buttons a volume allows, the names a rename or a format gives, and how
// the first aid's output becomes rows and progress.
namespace disktools {

// Mounted as the buttons see it: the volume has a mount point.
bool isVolumeMounted(const VolumeObj &v);

// Which of the selected card's buttons are enabled.
struct ButtonStates {
    bool open = false;
    bool mount = false; // "装载"/"卸载"
    bool mountShowsUnmount = false;
    bool firstAid = false;
    bool rename = false;
    bool format = false;
    bool eject = false;
    bool saveVisible = false; // "保存", always enabled while shown
};
ButtonStates buttonStates(const VolumeObj &v, bool renameMode);

// True for the file systems whose labels are upper case and at most 11 letters.
bool isFatName(const QString &filesystemName);

// The name a rename gives, or nothing when the typed text asks for no rename
// (absent, empty or a single blank).
std::optional<QString> renameTarget(const std::optional<QString> &typed, const QString &filesystemName);

// The types the format dialog offers, by row: what this machine can make
// and mount, each with the name the dialog shows.
QList<platform::FormatChoice> formatChoices();
// Tests fix the offer; an empty list goes back to the machine's.
void setFormatChoices(const QList<platform::FormatChoice> &choices);
// The name the dialog shows for a type: the offer's label, else the type.
QString formatLabel(const QString &type);
// NTFS volumes keep their type: only their name can change.
bool canChangeType(const QString &filesystemName);
// The name a format gives: "NEW" for an empty or blank name, FAT rules for
// "MS-DOS FAT32".
QString formatName(const QString &typed, const QString &type);

// The card's type line: "未知格式" when the disk utility named none.
QString typeText(const QString &filesystemName);
// "%1 可用，共 %2" with the free part, a single blank when there are no sizes.
QString sizeLineFree(const VolumeObj &v);
QString sizeLineRest(const VolumeObj &v);

// First aid: the bar stands at 5 per chunk received, never above 99 until the
// tool has ended; then it is 100.
constexpr int kFirstAidStart = 1;
constexpr int kFirstAidDone = 100;
int firstAidProgress(int chunksReceived);
// One chunk of output as a row: its lines in Chinese (firstAidText), one
// trailing newline dropped, no more.
QString firstAidRow(const QString &chunk);
// The disk utility's first-aid lines in Chinese, line by line; a line it did
// not write from a known pattern (an error passed on from UDisks2 or the
// checker) stays as it came, inside the Chinese line that carries it.
QString firstAidText(const QString &chunk);
// The disk utility's reasons for a refusal or a failure (its standard error)
// in Chinese, line by line, the same way.
QString toolErrorText(const QString &error);
// Why an operation was refused, for the line under its heading: what the
// disk service's refusal means and what to do ("需要管理员权限，请在提示时
// 输入密码。"), or the tool's reason in Chinese; the raw words stay in the
// log and the report.
QString refusalText(const QString &error);

// A row of the output list is as high as its text laid out 450 wide, at
// least 20; heights just over a line and a half are rounded up to 36.
int firstAidRowHeight(int textHeight);
constexpr int kFirstAidRowTextWidth = 450;

// Nominal delays (scaled by Timing).
constexpr int kRescanThrottleMs = 1000;
constexpr int kFirstAidStartDelayMs = 1000;
constexpr int kFormatEndDelayMs = 500;

} // namespace disktools
