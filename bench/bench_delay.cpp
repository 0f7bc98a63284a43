// A TCP relay on 127.0.0.1 that holds every piece a client sends for a while
// before passing it on, as a distant server answers each request one round
// trip later. Answers flow back at once. Prints "port=<n>" once it listens.
// Usage: bench_delay <upstream-port> <delay-ms>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// One client connection and its own connection to the server behind.
class Link : public QObject
{
public:
    Link(QTcpSocket *client, quint16 upstreamPort, int delayMs) : client(client), delayMs(delayMs)
    {
        client->setParent(this);
        upstream.connectToHost(QHostAddress::LocalHost, upstreamPort);
        connect(client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray piece = this->client->readAll();
            QTimer::singleShot(this->delayMs, this, [this, piece] { upstream.write(piece); });
        });
        connect(&upstream, &QTcpSocket::readyRead, this,
                [this] { this->client->write(upstream.readAll()); });
        connect(client, &QTcpSocket::disconnected, this, &Link::end);
        connect(&upstream, &QTcpSocket::disconnected, this, &Link::end);
        connect(&upstream, &QTcpSocket::errorOccurred, this, &Link::end);
    }

private:
    void end()
    {
        if (ended)
            return;
        ended = true;
        client->disconnectFromHost();
        upstream.disconnectFromHost();
        deleteLater();
    }

    QTcpSocket *client;
    QTcpSocket upstream;
    const int delayMs;
    bool ended = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_delay <upstream-port> <delay-ms>\n");
        return 2;
    }
    const quint16 upstreamPort = quint16(QByteArray(argv[1]).toUShort());
    const int delayMs = QByteArray(argv[2]).toInt();
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "bench_delay: cannot listen\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *client = server.nextPendingConnection())
            new Link(client, upstreamPort, delayMs);
    });
    std::printf("port=%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
