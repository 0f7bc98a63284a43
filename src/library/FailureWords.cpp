/*
 * Turns a Qt network error and an HTTP status into a short phrase. Transport errors map to fixed
 * words. Content or server errors, and replies with no error at all, fall back to words chosen by
 * the status or its range, with the status appended.
 */
#include "library/FailureWords.h"

namespace {

QString WithStatus(const char *words, int httpStatus)
{
    const QString text = QString::fromLatin1(words);
    // A status of 0 (none given) or less adds nothing; 404 gives "not found on the server (HTTP
    // 404)".
    if (httpStatus <= 0)
        return text;
    return text + QStringLiteral(" (HTTP %1)").arg(httpStatus);
}

// Words for a status alone, when Qt's error says no more than "HTTP error".
QString StatusWords(int httpStatus)
{
    switch (httpStatus) {
    case 401:
    case 403:
        // 401 and 403 share one phrase; the number in brackets still tells them apart.
        return WithStatus("access denied by the server", httpStatus);
    case 404:
        return WithStatus("not found on the server", httpStatus);
    case 410:
        return WithStatus("no longer on the server", httpStatus);
    case 503:
        return WithStatus("server busy", httpStatus);
    default:
        break;
    }
    // Ranges come after the specific codes: 502 gives "server error (HTTP 502)", 429 gives
    // "refused by the server (HTTP 429)", and anything under 400, such as 304, gives "unexpected
    // answer from the server (HTTP 304)".
    if (httpStatus >= 500)
        return WithStatus("server error", httpStatus);
    if (httpStatus >= 400)
        return WithStatus("refused by the server", httpStatus);
    return WithStatus("unexpected answer from the server", httpStatus);
}

} // namespace

QString ReplyFailureWords(QNetworkReply::NetworkError error, int httpStatus)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        // Leaves the switch so that the status alone is described below.
        break;
    case E::ConnectionRefusedError:
        return QStringLiteral("server unreachable (connection refused)");
    case E::HostNotFoundError:
        return QStringLiteral("server unreachable (host not found)");
    case E::RemoteHostClosedError:
        return QStringLiteral("the server closed the connection");
    case E::TimeoutError:
    case E::OperationCanceledError: // what Qt's transfer timeout reports
        return QStringLiteral("timed out");
    case E::SslHandshakeFailedError:
        return QStringLiteral("certificate not trusted");
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
        return QStringLiteral("network unreachable");
    case E::TooManyRedirectsError:
        return QStringLiteral("too many redirects");
    case E::InsecureRedirectError:
        return QStringLiteral("redirected from https to http (refused)");
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return QStringLiteral("proxy failed");
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        // Qt's error for a redirect without a usable Location.
        if (httpStatus >= 300 && httpStatus < 400)
            return WithStatus("a redirect that cannot be followed", httpStatus);
        return QStringLiteral("the server's address is not http or https");
    case E::ProtocolFailure:
        return QStringLiteral("the server's answer could not be read");
    default:
        // Content and server errors: the status says most.
        if (httpStatus > 0)
            return StatusWords(httpStatus);
        // With no status to go by, the error's numeric value is shown instead.
        return QStringLiteral("transfer failed (network error %1)").arg(int(error));
    }
    // No error, yet a status Qt does not count as one (304, an unfollowed 3xx).
    return StatusWords(httpStatus);
}

QString ReplyFailureWords(const QNetworkReply *reply)
{
    // toInt gives 0 when the attribute is absent, which WithStatus treats as no status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return ReplyFailureWords(reply->error(), status);
}
