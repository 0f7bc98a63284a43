#include "library/FailureWords.h"
#include "library/FirstStartHint.h"

#include <QDir>
#include <QtTest>

using E = QNetworkReply::NetworkError;

class TestFailureWords : public QObject
{
    Q_OBJECT

private slots:
    void replyFailure_data();
    void replyFailure();
    void firstStartHint_data();
    void firstStartHint();
};

void TestFailureWords::replyFailure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");

    QTest::newRow("404") << int(E::ContentNotFoundError) << 404
                         << u"not found on the server (HTTP 404)"_qs;
    QTest::newRow("403") << int(E::ContentAccessDenied) << 403
                         << u"access denied by the server (HTTP 403)"_qs;
    QTest::newRow("410") << int(E::ContentGoneError) << 410
                         << u"no longer on the server (HTTP 410)"_qs;
    QTest::newRow("500") << int(E::InternalServerError) << 500 << u"server error (HTTP 500)"_qs;
    QTest::newRow("503") << int(E::ServiceUnavailableError) << 503 << u"server busy (HTTP 503)"_qs;
    QTest::newRow("418") << int(E::UnknownContentError) << 418
                         << u"refused by the server (HTTP 418)"_qs;
    // Qt counts these as no error; the portal does not take their body.
    QTest::newRow("304 without error")
        << int(E::NoError) << 304 << u"unexpected answer from the server (HTTP 304)"_qs;
    QTest::newRow("refused") << int(E::ConnectionRefusedError) << 0
                             << u"server unreachable (connection refused)"_qs;
    QTest::newRow("host not found")
        << int(E::HostNotFoundError) << 0 << u"server unreachable (host not found)"_qs;
    QTest::newRow("closed") << int(E::RemoteHostClosedError) << 0
                            << u"the server closed the connection"_qs;
    // Qt's transfer timeout ends a stalled reply as cancelled.
    QTest::newRow("transfer timeout") << int(E::OperationCanceledError) << 0 << u"timed out"_qs;
    QTest::newRow("connect timeout") << int(E::TimeoutError) << 0 << u"timed out"_qs;
    QTest::newRow("tls") << int(E::SslHandshakeFailedError) << 0 << u"certificate not trusted"_qs;
    QTest::newRow("no scheme") << int(E::ProtocolUnknownError) << 0
                               << u"the server's address is not http or https"_qs;
    QTest::newRow("redirects") << int(E::TooManyRedirectsError) << 0 << u"too many redirects"_qs;
    QTest::newRow("proxy") << int(E::ProxyConnectionRefusedError) << 0 << u"proxy failed"_qs;
    QTest::newRow("content error without status")
        << int(E::UnknownContentError) << 0 << u"transfer failed (network error 299)"_qs;
}

void TestFailureWords::replyFailure()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QString, words);
    QCOMPARE(ReplyFailureWords(E(error), status), words);
}

void TestFailureWords::firstStartHint_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("parts"); // in this order
    QTest::addColumn<QStringList>("absent");

    const QString path = QDir::toNativeSeparators(u"/home/p/zol_portal.ini"_qs);
    QTest::newRow("no file")
        << false << u"server unreachable (connection refused)"_qs
        << QStringList{u"could not be fetched: server unreachable (connection refused)."_qs,
                       path + u", which does not exist"_qs, u"[web]"_qs, u"url=https://"_qs,
                       u"start the portal again"_qs}
        << QStringList{u"F5"_qs};
    QTest::newRow("file, failure")
        << true << u"timed out"_qs
        << QStringList{u"could not be fetched: timed out."_qs, u"settings from "_qs + path + u':',
                       u"[web]"_qs, u"url=https://"_qs, u"Press F5"_qs}
        << QStringList{u"does not exist"_qs};
    QTest::newRow("file, empty catalogue") << true << QString() << QStringList{path, u"Press F5"_qs}
                                           << QStringList{u"could not be fetched"_qs};
}

void TestFailureWords::firstStartHint()
{
    QFETCH(bool, exists);
    QFETCH(QString, failure);
    QFETCH(QStringList, parts);
    QFETCH(QStringList, absent);

    const QString text = FirstStartHintText(u"/home/p/zol_portal.ini"_qs, exists, failure);
    QVERIFY(!text.contains(u'\n')); // one plain line
    qsizetype at = 0;
    for (const QString &part : parts) {
        const qsizetype found = text.indexOf(part, at);
        QVERIFY2(found >= 0, qPrintable(part + u" in "_qs + text));
        at = found + part.size();
    }
    for (const QString &part : absent)
        QVERIFY2(!text.contains(part), qPrintable(part + u" in "_qs + text));
}

QTEST_GUILESS_MAIN(TestFailureWords)
#include "tst_failurewords.moc"
