#pragma once

#include "core/browser/BrowerObj.h"

#include <QString>

// Every text the browser cleaner shows, made in one place.
namespace BrowserTexts {

// The category list's label: the known keys in Chinese, any other key itself.
QString label(const QString &categoryKey);
// The image resource of a category key; empty for a key without one.
QString iconName(const QString &categoryKey);
// "%d 项", a size text, or empty for what could not be measured.
QString sizeText(const BrowserMeasure &measure);
// A browser's name as the list shows it, ".app" replaced by a blank.
QString displayName(const QString &browserName);
// What is left after cleaning, for the end of the command line's report.
QString leftText(const BrowserMeasure &after);

} // namespace BrowserTexts
