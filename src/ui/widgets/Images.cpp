/*
 * Finds SVG resources by name and renders them to pixmaps, with natural sizes kept in a static
 * hash and finished pixmaps in QPixmapCache. An unknown name yields an empty size or a null
 * pixmap.
 */
#include "ui/widgets/Images.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

QString Images::resourcePath(const QString &name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

bool Images::exists(const QString &name)
{
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QSize Images::naturalSize(const QString &name)
{
    // Buttons that draw at the natural size ask on every repaint; the images
    // are compiled in, so each one is parsed for its size only once.
    static QHash<QString, QSize> sizes;
    const auto known = sizes.constFind(name);
    if (known != sizes.cend())
        return *known;
    QSize size;
    if (exists(name)) {
        QSvgRenderer renderer(resourcePath(name));
        if (renderer.isValid())
            size = renderer.defaultSize();
    }
    // Failures are stored too, as empty sizes, so an unknown name is looked up only once.
    sizes.insert(name, size);
    return size;
}

QPixmap Images::pixmap(const QString &name, QSize size, qreal devicePixelRatio)
{
    if (!exists(name))
        return QPixmap();
    if (size.isEmpty())
        size = naturalSize(name);
    if (size.isEmpty())
        return QPixmap();
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;

    // Size and pixel ratio are part of the key, because each combination is a separate rendering.
    const QString key =
        QStringLiteral("dravoni:%1:%2x%3@%4").arg(name).arg(size.width()).arg(size.height()).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return QPixmap();
    QPixmap pm(size * devicePixelRatio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    }
    // Set only after painting, so the drawing above works in device pixels: 14 by 14 at ratio 2
    // fills 28 by 28, then counts as 14 by 14 again.
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}
