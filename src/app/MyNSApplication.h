#pragma once

#include <QApplication>

// The application object. The program has no Edit menu, so the editing
// shortcuts (Ctrl on Linux stands for Command) are dispatched here: cut, copy,
// paste, undo, select all, and Ctrl+Shift+Z for redo, each offered to the
// focused widget and then to its parents until one of them takes it. It also
// carries the program's style: the dark theme and the 0.3 s tooltip delay.
class MyNSApplication : public QApplication
{
    Q_OBJECT
public:
    MyNSApplication(int &argc, char **argv);

    // The editing action a key press stands for ("cut()", "redo()"...), or
    // nullptr when it is no editing shortcut.
    static const char *editingAction(Qt::KeyboardModifiers modifiers, int key);
    // Offers the action along the chain from the focused widget upwards; true
    // when some widget there performed it.
    static bool sendAction(const char *action);

    bool notify(QObject *receiver, QEvent *event) override;
};
