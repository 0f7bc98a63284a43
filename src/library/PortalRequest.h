#pragma once

#include <QNetworkRequest>
#include <QString>

class QNetworkReply;

// Every request of the portal: the URL text parsed tolerantly, its port
// replaced by the configured one, one raw header "User-Agent: ZOL Portal",
// Qt's default redirect policy and a transfer timeout against stalled servers.
QNetworkRequest MakePortalRequest(const QString &urlText, int port);

// The port every request goes to: a configured port always; without one, the
// port written in the URL, else the scheme's own (443 for https, 80 otherwise).
int EffectivePort(const QString &urlText, int port, bool portGiven);

constexpr int portalTransferTimeoutMs = 60000;

// True when the reply has no HTTP status yet (or a non-HTTP scheme) or a 2xx one.
bool HasSuccessStatus(const QNetworkReply *reply);

// True when the reply finished without a network error and with a 2xx status.
bool ReplySucceeded(QNetworkReply *reply);
