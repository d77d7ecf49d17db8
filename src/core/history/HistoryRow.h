#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One row of a recorded erasure run: item, standard name and result. The
// first row of every run is the title row ("Items", "Erasure Algorithm",
// "Result").
struct HistoryRow {
    QString item;
    QString standard;
    QString result;

    bool isTitle() const { return item == QLatin1String("Items"); }
    bool operator==(const HistoryRow &o) const = default;
};

using HistoryRun = QList<HistoryRow>;
// Time key ("yyyy-MM-dd HH-mm-ss") → that run's rows in stored order.
using HistoryRuns = QMap<QString, HistoryRun>;
