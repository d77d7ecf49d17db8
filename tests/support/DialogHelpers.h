#pragma once

#include "ui/widgets/PopupWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// For the screen tests: reaching the modal dialogs a screen opens. Needs the
// widgets library, so only tests that link the screens include it.
namespace DialogHelpers {

// Calls fn once, on the first widget of type W that is shown from now on,
// after the event loop that shows it has started: a modal dialog's own loop
// is running by then, so fn may accept or close it. Driven by the show event
// itself, not by a timer that looks for the widget: however slowly the
// machine runs, fn sees the widget exactly once, fully set up.
// When wanted is given, only a widget it accepts counts.
template<typename W>
void whenShown(std::function<void(W *)> fn, std::function<bool(W *)> wanted = {})
{
    struct Watcher : QObject {
        std::function<void(W *)> fn;
        std::function<bool(W *)> wanted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() != QEvent::Show)
                return false;
            auto *w = qobject_cast<W *>(watched);
            if (!w || !w->isWindow() || (wanted && !wanted(w)))
                return false;
            qApp->removeEventFilter(this);
            QPointer<W> shown(w);
            QMetaObject::invokeMethod(
                qApp,
                [shown, fn = fn, self = this] {
                    self->deleteLater();
                    if (shown)
                        fn(shown);
                },
                Qt::QueuedConnection);
            return false;
        }
    };
    auto *watcher = new Watcher;
    watcher->fn = std::move(fn);
    watcher->wanted = std::move(wanted);
    qApp->installEventFilter(watcher);
}

// Runs fn on the modal dialog showing a Content that the next call opens,
// once its own event loop runs: the popup's show event says when, whatever
// else is shown before it.
template<typename Content>
void whenDialogOpens(std::function<void(Content *)> fn)
{
    whenShown<PopupWindow>([fn = std::move(fn)](PopupWindow *popup) { fn(qobject_cast<Content *>(popup->content())); },
                           [](PopupWindow *popup) { return qobject_cast<Content *>(popup->content()) != nullptr; });
}

// Waits until the window of widget is the active one, woken by each change
// of the focused window: a window manager activates a new window a while
// after it is shown, and only then do the keys typed reach it.
inline bool waitUntilActive(QWidget *widget, int timeoutMs = 10000)
{
    QWidget *window = widget->window();
    if (window->isActiveWindow())
        return true;
    QEventLoop loop;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [&] {
        if (window->isActiveWindow())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return window->isActiveWindow();
}

// A click in the middle of the button, as a person makes it.
inline void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace DialogHelpers
