#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The browsers the cleaner knows. A browser's key is also its entry in the
// catalogue; Chromium is measured and cleaned by Google Chrome's rules.
enum class BrowserKind { Safari, GoogleChrome, Firefox, Opera, Chromium };

namespace BrowserKinds {

// In the order in which a found application's name is tested.
QList<BrowserKind> discoveryOrder();
QString key(BrowserKind kind);
// The kind whose rules measure and clean it (Chromium shares Google Chrome's).
BrowserKind ruleFamily(BrowserKind kind);
// The executable file names of its processes, for the running-browser check.
QStringList programs(BrowserKind kind);

} // namespace BrowserKinds
