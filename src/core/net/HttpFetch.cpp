/*
 * Fetches one address with a blocking GET: a local event loop runs on the calling thread until the
 * reply finishes or the guard timer fires, while the body gathers up to maxBytes.
 */
#include "core/net/HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace net {

Fetched fetch(const QUrl &address, int timeoutMs, qint64 maxBytes)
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
        // abort() can emit signals that lead back here, so a body already cut takes no more.
        if (cutOff)
            return;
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
    // The transfer timeout restarts whenever bytes move; this timer bounds the whole wait.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    result.finished = reply->isFinished();
    // Collects what is still buffered, and comes before succeeded is set because it may itself set
    // cutOff.
    if (result.finished)
        take();
    result.succeeded = result.finished && !cutOff && reply->error() == QNetworkReply::NoError;
    reply->abort();
    delete reply;
    return result;
}

} // namespace net
