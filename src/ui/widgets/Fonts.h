#pragma once

#include <QFont>
#include <QString>

// The program's three interface faces at a point size. The family names come
// from the settings file (written at every start); a name the machine does not
// have falls back to Noto Sans CJK SC, which carries the Chinese texts.
class Fonts
{
public:
    static QFont regular(qreal pointSize);
    static QFont light(qreal pointSize);
    static QFont bold(qreal pointSize);
    // The face every start writes into the settings file.
    static QString defaultFamily();
    // The family to use for a stored name: the name itself when installed.
    static QString resolvedFamily(const QString &storedName);
};
