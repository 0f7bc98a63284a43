/*
 * Runs a scripted HTTP/1.1 server on top of QTcpServer, where each accepted socket has a
 * Connection entry holding its unread bytes and whether a response is in flight. Bytes go from
 * onReadyRead to processBuffer, which parses one complete request, records it, emits
 * requestReceived and, after an optional delay, calls respond. respond looks up the response
 * stored for the exact path, applies the Range and redirect rules, writes the head and hands the
 * body to sendPiece, which writes it in timed pieces. finishResponse then either closes the
 * connection or returns to processBuffer, so answers on one connection never interleave.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Codes missing from this list get the generic phrase "Status". The text appears only in the
// status line; the number is unchanged.
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// N of a "Range: bytes=N-" header, or -1.
qint64 RangeStart(const QByteArray &header)
{
    // Only the open-ended form is accepted: "bytes=100-" gives 100, while "bytes=0-99", "bytes=-5"
    // and "bytes=-" give -1. "bytes=-5-" parses to -5, which respond also ignores because it needs
    // a start of zero or more.
    if (!header.startsWith("bytes=") || !header.endsWith('-'))
        return -1;
    bool ok = false;
    // The call drops the six-byte prefix and the trailing dash. For example, "bytes=512-" is 10
    // bytes long, so mid(6, 3) yields "512".
    const qint64 start = header.mid(6, header.size() - 7).toLongLong(&ok);
    return ok ? start : -1;
}

// Turns a full answer into the answer to a range request.
void ApplyRange(TestHttpResponse &response, qint64 start)
{
    using Ranges = TestHttpResponse::Ranges;
    const qint64 size = response.body.size();
    const QByteArray total = '/' + QByteArray::number(size);
    const bool past = start >= size;
    if (response.ranges == Ranges::Refused || (response.ranges == Ranges::Honoured && past)) {
        response.status = 416;
        response.body.clear();
        response.headers.append({"Content-Range", "bytes *" + total});
        return;
    }
    // Misplaced ignores the requested start, so even start 400 or a start past the end returns all
    // 1000 bytes labelled "bytes 0-999/1000".
    const qint64 first = response.ranges == Ranges::Misplaced ? 0 : start;
    response.status = 206;
    response.body = response.body.mid(first);
    response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                  QByteArray::number(size - 1) + total});
}

// A request is complete once the head and the announced body have arrived.
// Returns the number of bytes it took, or 0 when more bytes are needed.
qsizetype ParseRequest(const QByteArray &buffer, TestHttpRequest &request)
{
    // Nothing is parsed until the blank line that ends the head has arrived. Each call parses the
    // buffer from scratch into a fresh request.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return 0;
    // The lines are split on '\n' alone, and trimming each one drops its '\r'.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or that start with one, are skipped rather than treated as
        // errors.
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric Content-Length reads as 0, meaning no body. For example, a head
    // ending at index 100 with Content-Length 5 needs 109 bytes, so a buffer of 108 bytes returns
    // 0.
    const qsizetype bodyLength = request.header("Content-Length").toLongLong();
    const qsizetype total = headEnd + 4 + bodyLength;
    if (buffer.size() < total)
        return 0;
    request.body = buffer.mid(headEnd + 4, bodyLength);
    return total;
}

} // namespace

// Returns the first match in arrival order. An absent header and a header with an empty value both
// return an empty array.
QByteArray TestHttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// m_server is a child of this object, so Qt deletes it together with the server.
TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    // Aborts and deletes every socket explicitly, before QObject tears down the children.
    close();
}

bool TestHttpServer::listen(quint16 port)
{
    // Resets only the counters. Stored responses and recorded requests survive a new listen().
    m_connectionCount = 0;
    m_maxBusy = 0;
    return m_server->listen(QHostAddress::LocalHost, port);
}

void TestHttpServer::close()
{
    m_server->close();
    // The map is emptied before the sockets are deleted, so any later lookup for them fails.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    m_busyCount = 0;
    for (QTcpSocket *socket : sockets) {
        // Cuts the lambdas connected with this object as context before abort(), which may emit
        // disconnected. Deleting the socket also cancels any pending timers that use it as
        // context.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QString TestHttpServer::baseUrl() const
{
    // port() is 0 before listen() succeeds, and the URL then says so.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void TestHttpServer::setResponse(const QByteArray &path, const TestHttpResponse &response)
{
    // Paths match byte for byte, query string included, and a second call for the same path
    // replaces the first.
    m_responses.insert(path, response);
}

void TestHttpServer::setFile(const QByteArray &path, const QByteArray &body)
{
    TestHttpResponse response;
    response.body = body;
    setResponse(path, response);
}

void TestHttpServer::clear()
{
    m_responses.clear();
    m_requests.clear();
    // Restarting the maximum from the current busy count means connections still mid-response are
    // counted from this point on.
    m_maxBusy = m_busyCount;
}

QByteArrayList TestHttpServer::requestedPaths() const
{
    QByteArrayList paths;
    for (const TestHttpRequest &request : m_requests)
        paths.append(request.path);
    return paths;
}

void TestHttpServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto it = m_connections.find(socket);
            if (it != m_connections.end())
                setBusy(*it, false);
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Bytes beyond one complete request stay in the buffer for later calls.
    it->buffer.append(socket->readAll());
    processBuffer(socket);
}

void TestHttpServer::processBuffer(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // While a response is in flight, new bytes wait in the buffer; finishResponse calls back here,
    // which keeps answers in request order.
    if (it == m_connections.end() || it->busy)
        return;
    TestHttpRequest request;
    const qsizetype used = ParseRequest(it->buffer, request);
    if (used == 0)
        return;
    it->buffer.remove(0, used);
    // The request counts as busy from the moment it is taken in, including any delay, and that is
    // what maxRequestsAtOnce measures.
    setBusy(*it, true);
    request.localPort = socket->localPort();
    m_requests.append(request);
    emit requestReceived(request);
    // A slot of requestReceived may have closed the server.
    if (!m_connections.contains(socket))
        return;
    // For a path with no stored response, value() returns a default response, so the delay is 0.
    const int delayMs = m_responses.value(request.path).delayMs;
    if (delayMs <= 0) {
        respond(socket, request);
        return;
    }
    // The timer is tied to the socket and dies with it. The contains check also covers close()
    // having run in the meantime.
    QTimer::singleShot(delayMs, socket, [this, socket, request] {
        if (m_connections.contains(socket))
            respond(socket, request);
    });
}

void TestHttpServer::respond(QTcpSocket *socket, const TestHttpRequest &request)
{
    TestHttpResponse response;
    const auto found = m_responses.constFind(request.path);
    if (found != m_responses.constEnd()) {
        // Works on a copy, so the Range and redirect edits below never change the stored response.
        response = *found;
    } else {
        response.status = 404;
        response.body = "Not found: " + request.path + '\n';
    }
    // A Range header is honoured only on a 200 answer, so the 404 page or a stored 500 always go
    // out whole.
    const qint64 rangeStart = RangeStart(request.header("Range"));
    if (rangeStart >= 0 && response.status == 200 &&
        response.ranges != TestHttpResponse::Ranges::Ignored)
        ApplyRange(response, rangeStart);
    // A redirect replaces whatever status was set, even 206, but keeps the body and headers built
    // so far.
    if (!response.redirectTo.isEmpty()) {
        response.status = 302;
        response.headers.append({"Location", response.redirectTo});
    }

    // A redirect closes its connection: Qt, following one on a kept-alive
    // connection, now and then sends the redirected request a second time,
    // which would blur what the client under test asked for.
    const bool closeAfter = response.dropAfter >= 0 || !response.redirectTo.isEmpty() ||
                            request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      ReasonPhrase(response.status) + "\r\n";
    // Example: with a 3000-byte body and dropAfter 100, the head announces 3000 bytes, only 100
    // follow and the connection closes. The client sees a short body.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto &header : std::as_const(response.headers))
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    socket->write(head);

    if (response.stallAfterHeaders)
        return; // stays busy: later requests on this connection are never answered

    // HEAD gets the same head, with the same Content-Length, but no body bytes.
    QByteArray body = request.method == "HEAD" ? QByteArray() : response.body;
    if (response.dropAfter >= 0)
        body.truncate(response.dropAfter);
    // A chunkSize of 0 sends the whole body in one piece. An empty body still passes through
    // sendPiece so that finishResponse runs.
    const int chunkSize = response.chunkSize > 0 ? response.chunkSize : int(body.size());

    // respond is reached only for a socket that is still in the map, so operator[] finds its entry
    // rather than creating a new one.
    m_connections[socket].closeAfter = closeAfter;
    sendPiece(socket, body, chunkSize, response.pauseMs);
}

void TestHttpServer::sendPiece(QTcpSocket *socket, QByteArray rest, int chunkSize, int pauseMs)
{
    // Stops silently once the connection is gone. busy is then cleared by the disconnected lambda
    // or by close().
    if (!m_connections.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!rest.isEmpty()) {
        // Example: a 3000-byte body with chunkSize 1000 and pauseMs 30 is written as 1000, pause,
        // 1000, pause, 1000, and the last piece leads straight to finishResponse.
        const qsizetype size = chunkSize > 0 ? chunkSize : rest.size();
        socket->write(rest.left(size));
        rest.remove(0, size);
    }
    if (rest.isEmpty()) {
        finishResponse(socket);
        return;
    }
    // Pushes the piece out before the pause, so the client receives the pieces as separate
    // arrivals.
    socket->flush();
    QTimer::singleShot(pauseMs, socket, [this, socket, rest, chunkSize, pauseMs] {
        sendPiece(socket, rest, chunkSize, pauseMs);
    });
}

void TestHttpServer::setBusy(Connection &connection, bool busy)
{
    // Repeated calls with the same value change nothing, so the count is never changed twice by
    // one connection.
    if (connection.busy == busy)
        return;
    connection.busy = busy;
    m_busyCount += busy ? 1 : -1;
    m_maxBusy = qMax(m_maxBusy, m_busyCount);
}

void TestHttpServer::finishResponse(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Every byte of the response is written: the client may ask again.
    setBusy(*it, false);
    if (it->closeAfter) {
        socket->disconnectFromHost(); // writes what is pending, then closes
        return;
    }
    // Requests pipelined behind this one are answered next, from the event loop.
    QTimer::singleShot(0, socket, [this, socket] { processBuffer(socket); });
}
