#pragma once

#include "core/history/HistoryRow.h"

#include <QString>

// What one recorded run was, at a glance: its kind, how many items it
// covered and how it ended, read from the run's own rows (a volume wipe's
// one row names its kind: "剩余空间擦除:<volume>", "磁盘擦除:<volume>").
struct HistoryRunSummary {
    enum class Kind { Files, FreeSpace, Volume };
    Kind kind = Kind::Files;
    int items = 0;
    int failed = 0;

    static HistoryRunSummary of(const HistoryRun &run);
    // "文件擦除 · 3 项", "剩余空间擦除", "磁盘擦除"
    QString kindText() const;
    // "擦除成功" when every item was erased, else "擦除失败" for one item or
    // "2 项失败" of several.
    QString outcomeText() const;
};
