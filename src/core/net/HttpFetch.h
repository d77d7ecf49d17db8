#pragma once

#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QUrl>

// One blocking web request, for the network probe and the update check.
namespace net {

// What one blocking request brought back.
struct Fetched {
    QByteArray body;        // at most the bytes asked for
    bool finished = false;  // an answer came before the time ran out
    bool succeeded = false; // finished without error, and not cut off
};

// One GET that bypasses every cache and gives up after timeoutMs, stopping
// the transfer once more than maxBytes arrived, or soon after cancel is
// set (then nothing has finished). Blocks: never on the main thread.
Fetched fetch(const QUrl &address, int timeoutMs, qint64 maxBytes, const CancelToken &cancel = CancelToken());

} // namespace net
