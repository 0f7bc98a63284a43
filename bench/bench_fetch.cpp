// Fetches a list of files from a web server, one request at a time or a few in
// flight, with Qt's network stack and the portal's own requests, but keeps
// nothing: no digest, no file, no window. What this takes is the part of a
// download run that the portal cannot make faster.
// Usage: bench_fetch <base-url> <list-file> [requests-in-flight]
#include "library/PortalRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <cstdio>

namespace {

class Fetcher : public QObject
{
public:
    Fetcher(const QString &base, const QList<QByteArray> &paths, int inFlight)
        : base(base), paths(paths), inFlight(inFlight)
    {
    }

    void start()
    {
        timer.start();
        while (running < inFlight && index < paths.size())
            request();
        if (running == 0)
            done();
    }

private:
    void request()
    {
        ++running;
        QNetworkReply *reply =
            network.get(QNetworkRequest(QUrl(base + u'/' + QString::fromUtf8(paths.at(index++)))));
        reply->setReadBufferSize(1024 * 1024);
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { drain(reply); });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            drain(reply);
            failed = failed || reply->error() != QNetworkReply::NoError;
            reply->deleteLater();
            --running;
            if (index < paths.size())
                request();
            else if (running == 0)
                done();
        });
    }

    void done()
    {
        std::printf("bench_fetch: %lld files, %lld bytes, %lld ms\n",
                    static_cast<long long>(paths.size()), static_cast<long long>(bytes),
                    static_cast<long long>(timer.elapsed()));
        QCoreApplication::exit(failed ? 1 : 0);
    }

    void drain(QNetworkReply *reply)
    {
        char buffer[256 * 1024];
        qint64 count = 0;
        while ((count = reply->read(buffer, sizeof buffer)) > 0)
            bytes += count;
    }

    QNetworkAccessManager network;
    QElapsedTimer timer;
    QString base;
    QList<QByteArray> paths;
    qsizetype index = 0;
    int inFlight;
    int running = 0;
    qint64 bytes = 0;
    bool failed = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_fetch <base-url> <list-file> [requests-in-flight]\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[2]));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_fetch: cannot read %s\n", argv[2]);
        return 2;
    }
    QList<QByteArray> paths = list.readAll().split('\n');
    paths.removeAll(QByteArray());
    const int inFlight = argc == 4 ? qMax(1, QByteArray(argv[3]).toInt()) : 1;
    Fetcher fetcher(QString::fromLocal8Bit(argv[1]), paths, inFlight);
    QMetaObject::invokeMethod(
        &fetcher, [&fetcher] { fetcher.start(); }, Qt::QueuedConnection);
    return app.exec();
}
