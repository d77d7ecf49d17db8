/*
 * Runs one asynchronous Qt GET inside a local event loop, so the caller blocks until it returns.
 * The reply's end, a one-shot time limit or a repeating look at the cancel token stops that loop.
 * Which of them did is judged afterwards, from the reply and the token.
 */
#include "core/net/HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace net {

namespace {
// How often a waiting request looks whether it was cancelled: a dialog
// closed during a check must not wait for the network's time-out.
constexpr int kCancelLookMs = 50;
} // namespace

Fetched fetch(const QUrl &address, int timeoutMs, qint64 maxBytes, const CancelToken &cancel)
{
    Fetched result;
    if (!address.isValid())
        return result;
    QNetworkAccessManager nam;
    QNetworkRequest req(address);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(req);

    bool cutOff = false;
    auto take = [&] {
        if (cutOff)
            return;
        // The body may pass the limit here before it is cut back: with maxBytes 100, 100 bytes
        // pass whole and the 101st ends the transfer.
        result.body += reply->readAll();
        if (result.body.size() > maxBytes) {
            cutOff = true;
            result.body.truncate(maxBytes);
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeoutMs);
    QTimer cancelLook;
    QObject::connect(&cancelLook, &QTimer::timeout, &loop, [&loop, &cancel] {
        if (cancel.isCancelled())
            loop.quit();
    });
    cancelLook.start(kCancelLookMs);
    // A reply that finished before the loop starts would send no further signal to end it.
    if (!reply->isFinished() && !cancel.isCancelled())
        loop.exec();

    result.finished = reply->isFinished() && !cancel.isCancelled();
    if (result.finished)
        take();
    result.succeeded = result.finished && !cutOff && reply->error() == QNetworkReply::NoError;
    reply->abort();
    delete reply;
    return result;
}

} // namespace net
