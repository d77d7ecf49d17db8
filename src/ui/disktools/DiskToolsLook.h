#pragma once

#include <QFont>

class QWidget;
class TextImageButton;

// The Disk tools screen's fonts at pixel sizes, and its small buttons.
namespace DiskToolsLook {
QFont regular(int px);
QFont light(int px);
QFont bold(int px);
// "btn_s_*" with a 12-pixel label.
TextImageButton *smallButton(QWidget *parent, const QString &identifier, const QString &text);
} // namespace DiskToolsLook
