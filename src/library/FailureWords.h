#pragma once

#include <QNetworkReply>
#include <QString>

// Why a transfer failed, in words a player can act on: "not found on the
// server (HTTP 404)", "server unreachable (connection refused)", "timed out".
// `httpStatus` is 0 when the server gave none.
QString ReplyFailureWords(QNetworkReply::NetworkError error, int httpStatus);
// The same for a finished reply, from its error and its status.
QString ReplyFailureWords(const QNetworkReply *reply);
