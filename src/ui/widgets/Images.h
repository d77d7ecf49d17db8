#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The program's images by name: ":/images/<name>.svg", rendered at the device
// pixel ratio so that they stay crisp on high-density screens.
// Main (GUI) thread only, like the pixmaps it makes.
class Images
{
public:
    static bool exists(const QString &name);
    // The size the drawing was made for (its view box), or an empty size.
    static QSize naturalSize(const QString &name);
    // The image at a logical size (its natural size when size is empty) for a
    // device pixel ratio; a null pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, QSize size = QSize(), qreal devicePixelRatio = 1.0);
    static QString resourcePath(const QString &name);
};
