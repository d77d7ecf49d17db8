#pragma once

// Every text of the uninstaller that a user reads, made in one place.

#include "core/uninstall/AMAppItem.h"
#include "core/uninstall/RemovalExecutor.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace UninstallTexts {

// The name column's header: "   应用程序（共 %d 个程序）" or "   项（共 %d 项）".
QString headerTitle(AppKind kind, int shownCount);
// "共 %d 个程序" with nothing ticked, else "已选择：%@/%d 个程序"; boldNumber
// receives the ticked count's text for the bold run (empty when none).
QString countLabel(int ticked, int shown, QString *boldNumber = nullptr);
QString selectAllTitle(int ticked, int shown); // "全选" or "取消全选"
// The sort button: "名称、升序", "大小、降序", ...
QString sortTitle(bool bySize, bool descending);

// The progress window's end message: the success sentence only when every
// chosen application is measured gone and every element went, saying
// whether all its files went or how many were kept; where an application is
// still installed, that first; otherwise how many could not be removed (the
// lists follow apart).
QString finalMessage(const RemovalSummary &summary);
// What the run left on purpose: the elements left unticked, what a shortcut
// opened.
QStringList keptLines(const RemovalSummary &summary, const std::function<QString(const QByteArray &)> &shownPath);
// Said before anything is removed: the program the removal leaves, and the
// other entries that start it; what a shortcut opens.
QStringList stayingLines(const AMAppItem &item, const std::function<QString(const QByteArray &)> &shownPath);
// The confirmation's line under the list: how many elements are ticked and
// what they hold.
QString confirmationTotal(int ticked, const QString &size);
// Why the data of an application whose program stays starts unticked.
QString dataOfStayingProgramReason(const QByteArray &program);
QString outcomeText(RemovalOutcome outcome);
// Why one element did not go, in one line: its outcome, "已部分删除" when some
// of it went, and the tool's own words; then what stayed, a line each.
// Paths go through shownPath, which the caller chooses for its medium.
QStringList failureLines(const ItemRemoval &removal, const std::function<QString(const QByteArray &)> &shownPath);
QString ownerText(OwnerKind owner);

// What an element of an uninstall group is, as the dialog's and the command
// line's listing say it: "应用程序" ("软件包", "Flatpak"), "菜单项", "程序文件",
// "图标", "关联文件",
// and "可能相关" for an element that only resembles the application's names.
QString elementText(const AMAppItem &element);
QString looseMark(); // "可能相关"
// Why a loose element was offered: its name resembles one of the application's.
QString looseReason(const QString &identity);
// How a package's or a Flatpak's element goes: through its manager, with
// every file it installed. Empty for other owners.
QString ownerRemovalReason(const AMAppItem &item);
// The folder named like the application that holds its program.
QString programFolderReason();
// The item is only the user's menu copy of an application the system keeps.
QString userCopyOnlyReason();

} // namespace UninstallTexts
