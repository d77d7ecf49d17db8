#include "core/volumes/VolumeNotifier.h"

#include <QCoreApplication>

VolumeNotifier *VolumeNotifier::instance()
{
    static VolumeNotifier *notifier = [] {
        auto *n = new VolumeNotifier;
        // Lives on the main thread whoever asks first, so queued listeners see
        // the signals in the main run loop.
        if (QCoreApplication::instance())
            n->moveToThread(QCoreApplication::instance()->thread());
        return n;
    }();
    return notifier;
}
