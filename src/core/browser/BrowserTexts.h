#pragma once

#include "core/browser/BrowserNode.h"

#include <QString>

// Every text the browser cleaner shows, made in one place.
namespace BrowserTexts {

// The category list's label: the known keys in Chinese, any other key itself.
QString label(const QString &categoryKey);
// The image resource of a category key; empty for a key without one.
QString iconName(const QString &categoryKey);
// The value in its unit: a size, "3 次访问", "2 个网站", "1 次下载",
// "1 个登录", "5 条".
QString valueText(const BrowserMeasure &measure);
// The value, said to leave other traces when it is 0 and something is still
// there to clean; for what could not be read, why ("无法读取", "正在被使用",
// ...), never a count that was not taken.
QString sizeText(const BrowserMeasure &measure);
// Why something could not be read or cleaned; empty for None.
QString problemText(BrowserProblem problem);
// A browser's name as the list shows it, ".app" replaced by a blank.
QString displayName(const QString &browserName);
// A profile's row: "Chromium — 个人资料 1", or the name the user gave it.
QString profileName(const QString &browser, const QString &profile, int number);
// The question before a clean, and what it names: every row and its ticked
// categories, and when cookies or passwords are among them, what the user
// loses with them.
QString cleanQuestion();
QString cleanDetail(const BrowserTree &tree);
// The running-browser question's button that quits them: "退出 Chromium 并继续".
QString quitAndContinue(const QStringList &browserNames);
// The end of a cleaning that cleared everything ticked: how many kinds of
// data ("类"), and from how many profiles when more than one.
QString clearedText(int kinds, int rows);
// A category that was not cleared: "仍有残留", with the reason and what was
// measured again when it could be read ("仍有残留（正在被使用）：3 项").
QString leftText(const BrowserMeasure &after, BrowserProblem reason);

} // namespace BrowserTexts
