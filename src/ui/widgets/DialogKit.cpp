/*
 * Builds and styles the widgets that dialogs and pages are put together from. New widgets are
 * created under the given parent, which then owns them, and are placed at fixed coordinates
 * instead of by a layout. The text buttons share one helper and differ in the base name of their
 * images, progress rows are made of two labels, and a module page is a bare widget passed through
 * the page styling. No state is kept between calls.
 */
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/TCImageButton.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

TextImageButton *themedButton(QWidget *parent, const QString &base, const QString &text, const QRect &frame,
                              float fontSize)
{
    auto *button = new TextImageButton(parent);
    // The names go in the order normal, pressed, hover, disabled: base "btn_secl" gives
    // "btn_secl_press" as the second. Two swapped arguments would still compile and show the wrong
    // image for a state.
    button->setImageFromFileNormalName(base + QStringLiteral("_normal"), base + QStringLiteral("_press"),
                                       base + QStringLiteral("_hover"), base + QStringLiteral("_disable"));
    button->setGeometry(frame);
    button->setTextWithName(text, fontSize);
    return button;
}

} // namespace

TextImageButton *DialogKit::primaryButton(QWidget *parent, const QString &text, const QRect &frame, float fontSize)
{
    return themedButton(parent, QStringLiteral("btn_pril"), text, frame, fontSize);
}

TextImageButton *DialogKit::destructiveButton(QWidget *parent, const QString &text, const QRect &frame, float fontSize)
{
    return themedButton(parent, QStringLiteral("btn_dest"), text, frame, fontSize);
}

TextImageButton *DialogKit::secondaryButton(QWidget *parent, const QString &text, const QRect &frame, float fontSize)
{
    return themedButton(parent, QStringLiteral("btn_secl"), text, frame, fontSize);
}

QLabel *DialogKit::label(QWidget *parent, const QString &text, const QFont &font, const QRect &frame, qreal opacity,
                         bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    // The colour through the palette: a style sheet would give every label
    // a style of its own to make and polish, and a window has dozens.
    QPalette pal = l->palette();
    // WindowText is the role a label draws its plain text with, so opacity becomes the alpha of
    // the text alone: 0.6 gives white at 60 %.
    pal.setColor(QPalette::WindowText, getColor(255, 255, 255, opacity));
    l->setPalette(pal);
    l->setAutoFillBackground(false);
    l->setWordWrap(wrap);
    l->setGeometry(frame);
    return l;
}

QString DialogKit::checkBoxStyle()
{
    return QStringLiteral("QCheckBox { color: white; spacing: 10px; background: transparent; }"
                          "QCheckBox::indicator { width: 18px; height: 18px; }"
                          "QCheckBox::indicator:unchecked { image: url(:/images/checkbox_no.svg); }"
                          "QCheckBox::indicator:checked { image: url(:/images/checkbox_yes.svg); }");
}

QPushButton *DialogKit::linkButton(QWidget *parent, const QString &text, const QFont &font, const QRect &frame,
                                   bool underlinedAtRest)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(font);
    b->setGeometry(frame);
    // The colour repeats Theme::link() as text, so a change to the palette has to be made here as
    // well. %1 becomes the underline or nothing.
    const QString rest = QStringLiteral(
                             "QPushButton { border: none; background: transparent; color: rgb(0,182,255);%1 }")
                             .arg(underlinedAtRest ? QStringLiteral(" text-decoration: underline;") : QString());
    // A link that is plain at rest gets a hover rule that adds the underline. The focus rule is
    // appended in both cases, since the resting rule removes the border.
    b->setStyleSheet(
        (underlinedAtRest ? rest : rest + QStringLiteral("QPushButton:hover { text-decoration: underline; }"))
        + focusRingStyle());
    // Tab reaches the link, but a click does not move the focus to it, so a mouse press leaves no
    // ring behind.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel *DialogKit::captionedValue(QWidget *page, const QString &caption, int y)
{
    // The caption ends at x = 128, two pixels before the value. The value runs to 682, which
    // leaves 48 pixels on the right of a 730-wide page, the same margin as on the left.
    label(page, caption, Fonts::light(13), QRect(48, y, 80, 22), 0.6);
    return label(page, QString(), Fonts::regular(13), QRect(130, y, 552, 22));
}

void DialogKit::styleMenu(QMenu *menu)
{
    menu->setFont(Fonts::regular(13));
    // The row background and the selection repeat Theme::card() and Theme::accent() as text, and
    // have to be kept in step with them by hand.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: rgb(50,50,61); border: 1px solid rgba(255,255,255,0.12); padding: 6px 0; }"
                       "QMenu::item { color: white; padding: 7px 28px 7px 20px; }"
                       "QMenu::item:selected { background: rgb(18,115,239); }"
                       "QMenu::item:disabled { color: rgba(255,255,255,0.3); }"
                       "QMenu::separator { height: 1px; background: rgba(255,255,255,0.1); margin: 5px 12px; }"));
}

QString DialogKit::focusRingStyle()
{
    return QStringLiteral("QPushButton:focus { border: 2px solid rgb(18,115,239); border-radius: 4px; }");
}

void DialogKit::addDropDownArrow(QWidget *control)
{
    auto *arrow = new QLabel(control);
    arrow->setPixmap(Images::pixmap(QStringLiteral("ic_arrow_down"), QSize(10, 6), control->devicePixelRatioF()));
    // The position is worked out once from the control's present size, so the control needs its
    // final geometry before this call. A control of 200 × 30 puts the arrow at x = 178, y = 12,
    // with 12 pixels free to its right.
    arrow->setGeometry(control->width() - 22, (control->height() - 6) / 2, 10, 6);
    // The pointer passes through the arrow to the control beneath it, so the arrow's area still
    // works as part of the control.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
}

void DialogKit::paintBackground(QWidget *widget, qreal radius)
{
    // Qt lets a widget be painted only during its own paint event, so this must be called from the
    // widget's paintEvent.
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::window());
    if (radius > 0)
        p.drawRoundedRect(widget->rect(), radius, radius);
    else
        p.drawRect(widget->rect());
}

QWidget *DialogKit::modulePage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    styleModulePage(page);
    return page;
}

void DialogKit::styleModulePage(QWidget *page)
{
    page->setGeometry(0, 0, 730, 580);
    // A plain child widget does not fill its background by default; without this, what lies behind
    // the page would show through. The fill takes its colour from the palette's Window role set
    // below.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Theme::window());
    page->setPalette(pal);
}

TCImageButton *DialogKit::imageButton(QWidget *parent, const QString &base, const QRect &frame)
{
    auto *b = new TCImageButton(parent);
    // Only the "_normal" image is looked up. When it exists, "_press" and "_hover" are taken to
    // exist too, so a new set of images has to come with all three.
    const bool states = Images::exists(base + QStringLiteral("_normal"));
    const QString normal = states ? base + QStringLiteral("_normal") : base;
    // The last argument is the disabled state, which uses the normal image even when the siblings
    // exist.
    b->setImageFromFileNormalName(normal, states ? base + QStringLiteral("_press") : base,
                                  states ? base + QStringLiteral("_hover") : base, normal);
    b->setGeometry(frame);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString DialogKit::elided(const QFont &font, const QString &text, Qt::TextElideMode mode, qreal width)
{
    const QFontMetricsF metrics(font);
    // The width requested from Qt shrinks from pass to pass while the limit stays width. With
    // width 100 and a result measuring 103, the next request is 97; if that result measures 98, it
    // fits and the loop ends.
    qreal asked = width;
    QString out = metrics.elidedText(text, mode, asked);
    // Eight passes bound the work, and a request that reaches zero or less ends it early; the last
    // cut is then returned as it is.
    for (int i = 0; i < 8 && asked > 0; ++i) {
        const qreal over = metrics.horizontalAdvance(out) - width;
        if (over <= 0)
            break;
        // At least one pixel comes off each time, so that an overshoot of 0.2 does not lead to
        // nearly the same request again.
        asked -= std::max<qreal>(over, 1);
        out = metrics.elidedText(text, mode, asked);
    }
    return out;
}
