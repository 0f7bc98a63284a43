/*
 * Builds portal requests with a fixed user agent and a transfer timeout, works out the port a URL
 * will use, and judges a reply by its Qt error and HTTP status.
 */
#include "library/PortalRequest.h"

#include <QNetworkReply>
#include <QUrl>

QNetworkRequest MakePortalRequest(const QString &urlText, int port)
{
    QUrl url(urlText);
    url.setPort(port);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "ZOL Portal");
    request.setTransferTimeout(portalTransferTimeoutMs);
    return request;
}

int EffectivePort(const QString &urlText, int port, bool portGiven)
{
    if (portGiven)
        return port;
    const QUrl url(urlText);
    if (url.port() != -1)
        return url.port();
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool HasSuccessStatus(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A non-HTTP scheme has no status; Qt reports any failure there as an error.
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

bool ReplySucceeded(QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::NoError && HasSuccessStatus(reply);
}
