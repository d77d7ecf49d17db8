/*
 * Wraps Qt's Fusion style and overrides just two answers, the tooltip wake-up delay and the
 * standard palette; other hints and the drawing stay with Fusion. The palette is built afresh from
 * the theme colours on each call, so nothing is cached here.
 */
#include "app/DravoniStyle.h"

#include "ui/widgets/Colors.h"

#include <QStyleFactory>

// The proxy takes ownership of the Fusion style it is given.
DravoniStyle::DravoniStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int DravoniStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QPalette DravoniStyle::standardPalette() const
{
    QPalette pal;
    pal.setColor(QPalette::Window, Theme::window());
    pal.setColor(QPalette::WindowText, Theme::text());
    pal.setColor(QPalette::Base, Theme::track());
    pal.setColor(QPalette::AlternateBase, Theme::card());
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::Button, Theme::card());
    pal.setColor(QPalette::ButtonText, Theme::text());
    pal.setColor(QPalette::Highlight, Theme::accent());
    pal.setColor(QPalette::HighlightedText, Theme::text());
    pal.setColor(QPalette::Link, Theme::link());
    pal.setColor(QPalette::ToolTipBase, Theme::card());
    pal.setColor(QPalette::ToolTipText, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::secondaryText());
    // The two-argument calls above set a colour for all groups, Disabled included, so these
    // overrides must come after them or be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::Text, getColor(255, 255, 255, 0.3));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, getColor(255, 255, 255, 0.3));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, getColor(255, 255, 255, 0.3));
    return pal;
}
