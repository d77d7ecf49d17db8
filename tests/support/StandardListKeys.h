#pragma once

#include "DialogHelpers.h"

#include "core/dispatch/Timing.h"
#include "core/erasure/EraserStandards.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/StandardPickerOpener.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// For the confirmation dialogs' tests: the standard list driven by keys as a
// keyboard sends them (through the window system to the focused window,
// which an open list takes over), and what the dialog shows after each step.
namespace StandardListKeys {

struct Step {
    QString keys; // what was pressed
    bool listOpen = false;
    QString label;   // the standard the dialog shows
    int stored = -1; // EraserTimesTag
    bool dialogUp = false;
    bool operator==(const Step &o) const = default;
};

inline void press(QWidget *inWindow, Qt::Key key)
{
    QTest::keyClick(inWindow->window()->windowHandle(), key);
}

// Tab until control has the focus, as a user walks the dialog. Keys go to
// the active window only: under a window manager the dialog becomes active a
// moment after it is shown, and until then no widget of it can have the focus.
inline bool tabTo(QPushButton *control)
{
    if (!DialogHelpers::waitUntilActive(control))
        return false;
    for (int i = 0; i < 12 && !control->hasFocus(); ++i)
        press(control, Qt::Key_Tab);
    return control->hasFocus();
}

// The walk, from a dialog whose list shows HMG IS5 as stored: choose with
// Return and with Space, open with Down and with Return, close with Escape,
// wait past the menus' automatic close, and leave the dialog with Escape.
inline QList<Step> walk(QPushButton *control, QLabel *label, const StandardPickerOpener &opener)
{
    QList<Step> steps;
    PopupWindow *dialog = PopupWindow::of(control);
    auto note = [&](const QString &keys) {
        steps << Step{keys, opener.isOpen(), label->text(), int(EraserStandards::stored().index()),
                      dialog && dialog->isVisible()};
    };
    auto keys = [&](const QString &what, std::initializer_list<Qt::Key> sequence) {
        for (Qt::Key k : sequence)
            press(control, k);
        note(what);
    };
    if (!tabTo(control))
        return steps;
    keys(QStringLiteral("Space"), {Qt::Key_Space});
    keys(QStringLiteral("Down Down Return"), {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    keys(QStringLiteral("Down Down Space"), {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space});
    keys(QStringLiteral("Return Up Escape"), {Qt::Key_Return, Qt::Key_Up, Qt::Key_Escape});
    press(control, Qt::Key_Space);
    QTest::qWait(3 * Timing::ms(PopoverWindow::kAutoCloseMs) + 50);
    note(QStringLiteral("Space, then a wait"));
    keys(QStringLiteral("Escape"), {Qt::Key_Escape});
    keys(QStringLiteral("Escape again"), {Qt::Key_Escape});
    return steps;
}

inline QList<Step> expectedWalk()
{
    using EraserStandards::Standard;
    const QString hmg = Standard::hmgIs5().name;
    const QString house = Standard::houseRandom().name;
    const QString shortGutmann = Standard::gutmannShort().name;
    return {
        {QStringLiteral("Space"), true, hmg, 0, true},
        {QStringLiteral("Down Down Return"), false, house, 2, true},
        // Down opens the list on the stored standard, the next moves on.
        {QStringLiteral("Down Down Space"), false, shortGutmann, 3, true},
        {QStringLiteral("Return Up Escape"), false, shortGutmann, 3, true},
        {QStringLiteral("Space, then a wait"), true, shortGutmann, 3, true},
        {QStringLiteral("Escape"), false, shortGutmann, 3, true},
        // With the list closed, Escape is the dialog's: it cancels.
        {QStringLiteral("Escape again"), false, shortGutmann, 3, false},
    };
}

inline char *toString(const StandardListKeys::Step &s)
{
    return QTest::toString(QStringLiteral("%1: list %2, \"%3\", tag %4, dialog %5")
                               .arg(s.keys, s.listOpen ? QStringLiteral("open") : QStringLiteral("closed"), s.label)
                               .arg(s.stored)
                               .arg(s.dialogUp ? QStringLiteral("up") : QStringLiteral("closed")));
}

} // namespace StandardListKeys
