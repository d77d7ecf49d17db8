/*
 * Catches editing shortcuts before normal key delivery: a key press bound for a widget is mapped
 * to a slot signature, which is then looked up by name on the focused widget and its ancestors.
 * The press is consumed only if one of them ran the slot; otherwise it is delivered as usual.
 */
#include "app/MyNSApplication.h"

#include "app/DravoniStyle.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QWidget>

MyNSApplication::MyNSApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    auto *style = new DravoniStyle;
    // The application takes ownership of the style, which stays alive for the palette call below.
    setStyle(style);
    setPalette(style->standardPalette());
}

const char *MyNSApplication::editingAction(Qt::KeyboardModifiers modifiers, int key)
{
    // Caps Lock is no modifier to Qt, so it never gets in the way here.
    const Qt::KeyboardModifiers held = modifiers
                                       & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // An exact match, so Ctrl+Alt+C is not a copy; the keypad flag was masked out above.
    if (held == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_X: return "cut()";
        case Qt::Key_C: return "copy()";
        case Qt::Key_V: return "paste()";
        case Qt::Key_Z: return "undo()";
        case Qt::Key_A: return "selectAll()";
        default: return nullptr;
        }
    }
    if (held == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z)
        return "redo()";
    return nullptr;
}

bool MyNSApplication::sendAction(const char *action)
{
    // The chain ends with the focused widget's window: a dialog's parent
    // window is not asked on the dialog's behalf.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QMetaObject *mo = w->metaObject();
        // Finds inherited methods too, but only by exact normalized signature, hence the "()" in
        // the action strings.
        const int index = mo->indexOfMethod(action);
        if (index < 0)
            continue;
        const QMetaMethod method = mo->method(index);
        if (method.parameterCount() == 0 && method.invoke(w, Qt::DirectConnection))
            return true;
    }
    return false;
}

bool MyNSApplication::notify(QObject *receiver, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (const char *action = editingAction(key->modifiers(), key->key())) {
            if (sendAction(action))
                return true;
        }
    }
    return QApplication::notify(receiver, event);
}
