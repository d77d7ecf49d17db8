#pragma once

#include <QFont>
#include <QString>

// The program's three interface faces. Sizes are device-independent pixels
// (what macOS calls points), never Qt's 1/72-inch points: at 96 dpi a
// point size would draw every text a third larger than the boxes laid out for
// it. The family names come from the settings file (written at every start,
// read at the first font asked for); a name the machine does not have falls
// back to Noto Sans CJK SC, which carries the Chinese texts.
class Fonts
{
public:
    static QFont regular(qreal pixelSize);
    static QFont light(qreal pixelSize);
    static QFont bold(qreal pixelSize);
    // The face every start writes into the settings file.
    static QString defaultFamily();
    // The family to use for a stored name: the name itself when installed.
    static QString resolvedFamily(const QString &storedName);
};
