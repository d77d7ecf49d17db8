#pragma once

#include <QProxyStyle>

// The program's style: Fusion in the dark theme's colours, with tooltips that
// appear after 0.3 s instead of Qt's 0.7 s.
class DravoniStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int kToolTipDelayMs = 300;

    DravoniStyle();
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QPalette standardPalette() const override;
};
