#pragma once

// Every text of the uninstaller that a user reads, made in one place.

#include "core/uninstall/AMAppItem.h"
#include "core/uninstall/RemovalExecutor.h"

#include <QString>

namespace UninstallTexts {

// The name column's header: "   应用程序(共: %d 个程序)" or "   项(共: %d 项)".
QString headerTitle(AppKind kind, int shownCount);
// "共: %d 个程序" with nothing ticked, else "已选择: %@/%d 个程序"; boldNumber
// receives the ticked count's text for the bold run (empty when none).
QString countLabel(int ticked, int shown, QString *boldNumber = nullptr);
QString selectAllTitle(int ticked, int shown); // "全选" or "取消全选"
// The sort button: "名称、升序", "大小、降序", ...
QString sortTitle(bool bySize, bool descending);

// The progress window's end message: the Part's sentence when every item is
// gone, otherwise how many could not be removed (the list follows apart).
QString finalMessage(const RemovalSummary &summary);
QString outcomeText(RemovalOutcome outcome);
QString ownerText(OwnerKind owner);

} // namespace UninstallTexts
