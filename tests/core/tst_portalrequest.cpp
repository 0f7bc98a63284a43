/*
 * Tests MakePortalRequest, which builds the QNetworkRequest for a portal download, and
 * EffectivePort, which chooses the port to use. The request rows check that the scheme, host and
 * path come from the text while the port comes from the argument, that User-Agent is the only
 * header, that the transfer timeout is a minute, and that no redirect policy attribute is set. The
 * port rows check which source wins, then pass the chosen port back to MakePortalRequest to show
 * the request goes there.
 */
#include "library/PortalRequest.h"

#include <QNetworkRequest>
#include <QObject>
#include <QTest>
#include <QUrl>

// The request every download of the portal sends, before it goes out.
class TestPortalRequest : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void effectivePort_data();
    void effectivePort();
};

void TestPortalRequest::request_data()
{
    QTest::addColumn<QString>("urlText");
    // The port passed to MakePortalRequest, which the URL must end up with.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");

    // Port 80 is stored explicitly even for http, since the comparison below reads the URL's own
    // port.
    QTest::newRow("scheme and host") << u"http://127.0.0.1/library.db"_qs << 80 << u"http"_qs
                                     << u"127.0.0.1"_qs << u"/library.db"_qs;
    // The text's 8080 gives way to the argument's 8081.
    QTest::newRow("port in the text is replaced")
        << u"http://games.example:8080/zol/library.db"_qs << 8081 << u"http"_qs
        << u"games.example"_qs << u"/zol/library.db"_qs;
    // A doubled slash in the path is kept as written, not collapsed.
    QTest::newRow("double slash kept")
        << u"https://cdn.example/zol//moss/patch.db"_qs << 443 << u"https"_qs << u"cdn.example"_qs
        << u"/zol//moss/patch.db"_qs;
    // path() returns the decoded form by default, so the blank matches whether the URL stores it
    // encoded or not.
    QTest::newRow("blank in a folder name")
        << u"http://127.0.0.1/my games/moss/a b.txt"_qs << 8080 << u"http"_qs << u"127.0.0.1"_qs
        << u"/my games/moss/a b.txt"_qs;
}

void TestPortalRequest::request()
{
    QFETCH(QString, urlText);
    QFETCH(int, port);
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, path);

    const QNetworkRequest request = MakePortalRequest(urlText, port);
    const QUrl url = request.url();
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(url.scheme(), scheme);
    QCOMPARE(url.host(), host);
    // QUrl::port() gives -1 when no port is set, so this requires the port to be written into the
    // URL.
    QCOMPARE(url.port(), port);
    QCOMPARE(url.path(), path);

    // The one header the portal sets.
    QCOMPARE(request.rawHeaderList(), QList<QByteArray>{"User-Agent"});
    QCOMPARE(request.rawHeader("User-Agent"), QByteArray("ZOL Portal"));
    // A stalled server ends the reply with an error after a minute without data.
    QCOMPARE(request.transferTimeout(), 60000);
    // Qt's own redirect policy: follow, but never from https down to http.
    QVERIFY(!request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid());
}

void TestPortalRequest::effectivePort_data()
{
    QTest::addColumn<QString>("urlText");
    QTest::addColumn<int>("port");
    // Whether a port was configured explicitly, as opposed to the built-in default in port.
    QTest::addColumn<bool>("portGiven");
    QTest::addColumn<int>("expected");

    // With no configured port, https gets 443 even though 80 is passed in.
    QTest::newRow("https without a port") << u"https://games.example"_qs << 80 << false << 443;
    // The scheme is recognised in capitals, and a base path does not disturb it.
    QTest::newRow("https scheme in capitals, base path")
        << u"HTTPS://games.example/zol"_qs << 80 << false << 443;
    QTest::newRow("http without a port") << u"http://127.0.0.1"_qs << 80 << false << 80;
    // Text without a scheme falls back to the passed port.
    QTest::newRow("no scheme, the built-in default") << u"127.0.0.1"_qs << 80 << false << 80;
    QTest::newRow("other scheme") << u"ftp://files.example"_qs << 80 << false << 80;
    // A port in the URL wins over the scheme default when none is configured.
    QTest::newRow("port in an https URL")
        << u"https://games.example:8443/zol"_qs << 80 << false << 8443;
    QTest::newRow("port in an http URL") << u"http://127.0.0.1:8080"_qs << 80 << false << 8080;
    // A configured port wins over the one in the URL.
    QTest::newRow("configured port replaces the URL's")
        << u"https://games.example:8443"_qs << 9000 << true << 9000;
    // Unlike the first row, an explicitly configured 80 on https is kept rather than turned into
    // 443.
    QTest::newRow("configured 80 on https stays 80")
        << u"https://games.example"_qs << 80 << true << 80;
    QTest::newRow("configured port on http") << u"http://127.0.0.1"_qs << 8080 << true << 8080;
    // A configured 0 is returned as it is.
    QTest::newRow("configured 0 kept") << u"https://games.example"_qs << 0 << true << 0;
}

void TestPortalRequest::effectivePort()
{
    QFETCH(QString, urlText);
    QFETCH(int, port);
    QFETCH(bool, portGiven);
    QFETCH(int, expected);

    QCOMPARE(EffectivePort(urlText, port, portGiven), expected);
    // The request built with it goes there, whatever the URL says.
    QCOMPARE(MakePortalRequest(urlText + QStringLiteral("/library.db"),
                               EffectivePort(urlText, port, portGiven))
                 .url()
                 .port(),
             expected);
}

QTEST_GUILESS_MAIN(TestPortalRequest)
#include "tst_portalrequest.moc"
