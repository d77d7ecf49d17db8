/*
 * Supplies fonts measured in pixels and a ready-styled small button, so that callers share one
 * look.
 */
#include "ui/disktools/DiskToolsLook.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/TextImageButton.h"

namespace DiskToolsLook {

namespace {
QFont sized(QFont f, int px)
{
    // Replaces whatever size the font came with, which is why the callers below can pass 0 to
    // Fonts. The font is a by-value copy, so the caller's own stays unchanged.
    f.setPixelSize(px);
    return f;
}
} // namespace

QFont regular(int px)
{
    return sized(Fonts::regular(0), px);
}

QFont light(int px)
{
    return sized(Fonts::light(0), px);
}

QFont bold(int px)
{
    return sized(Fonts::bold(0), px);
}

TextImageButton *smallButton(QWidget *parent, const QString &identifier, const QString &text)
{
    auto *b = new TextImageButton(parent);
    b->setObjectName(identifier);
    b->setImageFromFileNormalName(QStringLiteral("btn_s_normal"), QStringLiteral("btn_s_normal"),
                                  QStringLiteral("btn_s_hover"), QStringLiteral("btn_s_disable"));
    b->resize(78, 26);
    b->setTextWithName(text, 12);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace DiskToolsLook
