#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QMenu;
class QPushButton;
class QWidget;
class TCImageButton;
class TextImageButton;

// The pieces every dialog and page of the program is laid out from: the
// primary and secondary text buttons, text labels in the theme's colours and
// the rounded dialog background.
class DialogKit
{
public:
    // "btn_pril_*": the button that goes on.
    static TextImageButton *primaryButton(QWidget *parent, const QString &text, const QRect &frame,
                                          float fontSize = 14);
    // "btn_dest_*", in the theme's red: the button that destroys (erase,
    // wipe, format, uninstall, clean), as the desktop's disk tool marks it.
    static TextImageButton *destructiveButton(QWidget *parent, const QString &text, const QRect &frame,
                                              float fontSize = 14);
    // "btn_secl_*": the button that goes back or cancels.
    static TextImageButton *secondaryButton(QWidget *parent, const QString &text, const QRect &frame,
                                            float fontSize = 14);
    // A label in white at opacity (1 for headings, 0.6 for secondary text).
    static QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QRect &frame,
                         qreal opacity = 1.0, bool wrap = false);
    // text cut (with "…") so that, drawn in font, it fits width. Qt's
    // elision measures its pieces apart, and with a fallback font for the
    // Chinese (or at a fractional scale) the joined text can come out a few
    // pixels wider than asked: it is cut again by what it overshoots.
    static QString elided(const QFont &font, const QString &text, Qt::TextElideMode mode, qreal width);
    // A flat text button in the link colour that opens a page or a panel;
    // underlined always, or only under the pointer.
    // A progress page's row: its caption in grey at the left of line y, and
    // the label for its value, returned, beside it.
    static QLabel *captionedValue(QWidget *page, const QString &caption, int y);
    static QPushButton *linkButton(QWidget *parent, const QString &text, const QFont &font, const QRect &frame,
                                   bool underlinedAtRest = true);
    // The style sheet of a check box in the theme (our own box images, white text).
    static QString checkBoxStyle();
    // The style-sheet rule that rings a plain push button in the accent colour
    // while it has the keyboard focus.
    static QString focusRingStyle();
    // Gives a menu the application menu's look: the window's colours, its
    // font and row height, the accent on the chosen row.
    static void styleMenu(QMenu *menu);
    // Puts the drop-down arrow at the right end of a control that opens a picker.
    static void addDropDownArrow(QWidget *control);
    // One page of a module area (730 × 580), filled with the window colour, for
    // the pages that slide in and out.
    static QWidget *modulePage(QWidget *parent);
    // The size and background of a module page, for a page of another class.
    static void styleModulePage(QWidget *page);
    // An image button from base and its "_normal"/"_press"/"_hover" siblings
    // where they exist, else base for every state.
    static TCImageButton *imageButton(QWidget *parent, const QString &base, const QRect &frame);
    // Fills widget with the window colour in a rounded rectangle (radius 0: square).
    static void paintBackground(QWidget *widget, qreal radius = 8);
};
