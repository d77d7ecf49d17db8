#pragma once

#include "ui/widgets/PopupWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

// For the screen tests: reaching the modal dialogs a screen opens. Needs the
// widgets library, so only tests that link the screens include it.
namespace DialogHelpers {

// Runs fn on the modal dialog showing a Content that the next call opens,
// once it is up (a modal dialog's own event loop is running by then).
template<typename Content>
void whenDialogOpens(std::function<void(Content *)> fn)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        auto *popup = qobject_cast<PopupWindow *>(QApplication::activeModalWidget());
        Content *content = popup ? qobject_cast<Content *>(popup->content()) : nullptr;
        if (!content || !popup->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        fn(content);
    });
    poll->start();
}

// A click in the middle of the button, as a person makes it.
inline void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace DialogHelpers
