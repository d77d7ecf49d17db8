#pragma once

#include "core/purge/PurgeRun.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The purge's Chinese texts, for the screens and the command line alike:
// what a device can do as labelled lines, what a method does, and how a run
// ended. Clear and Purge are named as NIST SP 800-88 names them.
namespace purge::PurgeTexts {

// The device's facts (factsToJson) as label and value, in the order shown.
QList<QPair<QString, QString>> factLines(const QJsonObject &facts);
// One line for a list: "NVMe 固态硬盘 · 支持：NVMe Format（安全擦除）".
QString summary(const QJsonObject &facts);
// What the method does to the device, for the confirmation.
QString methodExplanation(PurgeMethod method);
// The end of a run: a title and what it means.
QString outcomeTitle(PurgeOutcome outcome);
QString outcomeText(const PurgeResult &result, PurgeMethod method);
// The offer that replaces the flash caveat's advice where a device has its own purge.
QString offer();
QString sizeText(qint64 bytes);

} // namespace purge::PurgeTexts
