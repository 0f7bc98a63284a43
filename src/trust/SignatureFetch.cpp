/*
 * Downloads one signature text with the portal's request settings and hands it out once through
 * fetched. readyRead collects pieces while the status is 2xx and gives up past 16 KiB; finished
 * drains the rest, decides success and releases the reply before emitting. Deleting the object
 * earlier aborts the request without any signal.
 */
#include "trust/SignatureFetch.h"

#include "library/PortalRequest.h"
#include "trust/SignatureCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

SignatureFetch::SignatureFetch(QNetworkAccessManager *network, const QString &urlText, int port,
                               QObject *parent)
    : QObject(parent), reply(network->get(MakePortalRequest(urlText, port)))
{
    connect(reply, &QNetworkReply::readyRead, this, &SignatureFetch::slotReadyRead);
    connect(reply, &QNetworkReply::finished, this, &SignatureFetch::slotFinished);
}

SignatureFetch::~SignatureFetch()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void SignatureFetch::slotReadyRead()
{
    if (!reply)
        return;
    const QByteArray piece = reply->readAll();
    if (!HasSuccessStatus(reply) || tooLong)
        return;
    // Once too long, the partial body is dropped and later pieces are ignored, so the result is
    // empty.
    if (body.size() + piece.size() > signatureFileMaxBytes) {
        tooLong = true;
        body.clear();
        return;
    }
    body.append(piece);
}

void SignatureFetch::slotFinished()
{
    if (!reply)
        return;
    slotReadyRead();
    const bool ok = ReplySucceeded(reply) && !tooLong;
    reply->deleteLater();
    reply = nullptr;
    // The receiver may delete this object.
    emit fetched(ok ? body : QByteArray());
}
