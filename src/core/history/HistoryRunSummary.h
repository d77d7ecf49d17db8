#pragma once

#include "core/history/DoDataBase.h"
#include "core/history/HistoryRow.h"

#include <QString>

#include <optional>

// What one recorded run was, at a glance: what ran, on what, how it ended
// and why. Read from the run's report where it has one, else from its own
// rows (a volume wipe's one row names its kind: "剩余空间擦除:<volume>",
// "磁盘擦除:<volume>"), which is all a run recorded by an older version has.
struct HistoryRunSummary {
    enum class Kind { Files, FreeSpace, Volume, DevicePurge };
    // How the run ended, as a reader sorts it: a success, a success with
    // something the overwrite could not reach, a failure, or a stop asked for.
    enum class State { Erased, Warning, Failed, Cancelled };
    Kind kind = Kind::Files;
    State state = State::Erased;
    int items = 0;
    int failed = 0;
    QString volumeName;
    QString volumeDevice;
    QString reason; // why it failed, in Chinese; empty when not known
    // What the run was in the terms of NIST SP 800-88, from its report: "Clear"
    // for an overwrite, "Purge" for a device's own purge read back as promised,
    // "none" for a purge that was not; empty without a report.
    QString sanitization;

    static HistoryRunSummary of(const HistoryRun &run, const std::optional<ReportGlance> &glance = std::nullopt);
    // "文件擦除 · 3 项", "剩余空间擦除 · 数据盘（/dev/sdb1）", "磁盘擦除 · U 盘",
    // "设备清除 · Samsung SSD 980 S64D…（/dev/nvme0n1）", then the level the run
    // reached where its report tells and it erased: " · Clear" or " · Purge"
    QString kindText() const;
    // "擦除成功", "擦除成功，有警告", "已取消", "擦除失败：<why>" or "2 项失败：<why>"
    QString outcomeText() const;

private:
    QString levelText() const;
};

// A time key ("2027-01-04 19-54-13") as a reader writes the time: "2027-01-04
// 19:54:13". Anything else is shown as it is.
QString displayTimeKey(const QString &timeKey);
