/*
 * Checks the texts shown to the player when something fails. ReplyFailureWords turns a network
 * error and an HTTP status into a short phrase, and FirstStartHintText builds the one-line hint
 * shown when the settings or catalogue could not be fetched. SaveFailureWords and FileFailureLine
 * word a failed file write, and LostFilesLines summarizes files that could not be downloaded. Each
 * test feeds table rows to one of these functions and compares the text that comes back.
 */
#include "download/FailureLines.h"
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
    void saveFailure_data();
    void saveFailure();
    void lostFiles_data();
    void lostFiles();
    void lostWithoutPath();
};

void TestFailureWords::replyFailure_data()
{
    // The error is kept as an int in the table and cast back to the enum when it is compared.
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
    // A status with no phrase of its own takes the general refusal wording, still followed by the
    // status number.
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
    // Same error as "no scheme", but a nonzero redirect status changes the wording, so the status
    // has to be checked as well as the error.
    QTest::newRow("redirect without a location")
        << int(E::ProtocolUnknownError) << 301
        << u"a redirect that cannot be followed (HTTP 301)"_qs;
    QTest::newRow("redirects") << int(E::TooManyRedirectsError) << 0 << u"too many redirects"_qs;
    QTest::newRow("proxy") << int(E::ProxyConnectionRefusedError) << 0 << u"proxy failed"_qs;
    // With no HTTP status, the phrase names Qt's numeric error value; 299 is the value of
    // UnknownContentError.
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
    // Each part must appear after the end of the one before it.
    QTest::addColumn<QStringList>("parts"); // in this order
    QTest::addColumn<QStringList>("absent");

    // Built with native separators so the expected path matches the text on every platform.
    const QString path = QDir::toNativeSeparators(u"/home/p/zol_portal.ini"_qs);
    // With no settings file, the hint names the missing path and shows a sample [web] url line to
    // write; it asks for a restart rather than F5.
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
    // An empty failure string means nothing failed to fetch, so the hint carries no fetch phrase
    // but still names the file and F5.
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
    // The search for each part starts at the end of the previous match, which enforces the order:
    // if "[web]" came before the path, the search for it would fail.
    qsizetype at = 0;
    for (const QString &part : parts) {
        const qsizetype found = text.indexOf(part, at);
        QVERIFY2(found >= 0, qPrintable(part + u" in "_qs + text));
        at = found + part.size();
    }
    for (const QString &part : absent)
        QVERIFY2(!text.contains(part), qPrintable(part + u" in "_qs + text));
}

void TestFailureWords::saveFailure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("words");

    // What Qt makes of ENOSPC: the player needs room, not an errno.
    QTest::newRow("disk full") << int(QFileDevice::ResourceError) << u"No space left on device"_qs
                               << u"disk full"_qs;
    QTest::newRow("other write error") << int(QFileDevice::WriteError) << u"Input/output error"_qs
                                       << u"could not be written (Input/output error)"_qs;
    QTest::newRow("open refused") << int(QFileDevice::OpenError) << u"Permission denied"_qs
                                  << u"could not be written (Permission denied)"_qs;
    // With no system text, the words carry no bracketed reason.
    QTest::newRow("no reason known")
        << int(QFileDevice::NoError) << QString() << u"could not be written"_qs;
}

void TestFailureWords::saveFailure()
{
    QFETCH(int, error);
    QFETCH(QString, system);
    QFETCH(QString, words);
    QCOMPARE(SaveFailureWords(QFileDevice::FileError(error), system), words);
    // FileFailureLine puts the path and ": " in front of whatever words it is given.
    QCOMPARE(FileFailureLine(u"demo/a.bin"_qs, words), u"demo/a.bin: "_qs + words);
}

void TestFailureWords::lostFiles_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("countLine");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("more"); // the last line, or empty

    // Nothing lost produces no lines at all, not even a count line.
    QTest::newRow("none") << 0 << 20 << QString() << 0 << QString();
    QTest::newRow("one") << 1 << 20 << u"1 file could not be downloaded."_qs << 1 << QString();
    QTest::newRow("two") << 2 << 20 << u"2 files could not be downloaded."_qs << 2 << QString();
    QTest::newRow("twenty, all listed")
        << 20 << 20 << u"20 files could not be downloaded."_qs << 20 << QString();
    // 21 lost and 20 shown gives the count line, the first 20 paths and "and 1 more" (21 - 20).
    QTest::newRow("twenty-one, cut")
        << 21 << 20 << u"21 files could not be downloaded."_qs << 20 << u"and 1 more"_qs;
    QTest::newRow("302, cut") << 302 << 20 << u"302 files could not be downloaded."_qs << 20
                              << u"and 282 more"_qs;
    // With a limit of 0, only the count and "and 3 more" remain.
    QTest::newRow("none shown") << 3 << 0 << u"3 files could not be downloaded."_qs << 0
                                << u"and 3 more"_qs;
}

void TestFailureWords::lostWithoutPath()
{
    // A lost file whose path is not known still counts.
    const QStringList paths{u"demo/a.bin"_qs, u"demo/b.bin"_qs};
    // The count is 3 but only 2 paths are known, so both are listed and the remainder 3 - 2 = 1 is
    // reported as more.
    QCOMPARE(LostFilesLines(3, paths), (QStringList{u"3 files could not be downloaded."_qs,
                                                    paths.at(0), paths.at(1), u"and 1 more"_qs}));
    // Even with no paths at all, the count line and "and 1 more" still appear.
    QCOMPARE(LostFilesLines(1, {}),
             (QStringList{u"1 file could not be downloaded."_qs, u"and 1 more"_qs}));
}

void TestFailureWords::lostFiles()
{
    QFETCH(int, lost);
    QFETCH(int, shown);
    QFETCH(QString, countLine);
    QFETCH(int, listed);
    QFETCH(QString, more);

    QStringList paths;
    for (int i = 0; i < lost; ++i)
        paths.append(u"demo/f%1.bin"_qs.arg(i));
    // The count is taken from the list itself, so every row lists exactly as many paths as it
    // counts.
    const QStringList lines = LostFilesLines(int(paths.size()), paths, shown);
    QStringList expected;
    if (!countLine.isEmpty())
        expected.append(countLine);
    expected += paths.mid(0, listed); // in the order they failed
    if (!more.isEmpty())
        expected.append(more);
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(TestFailureWords)
#include "tst_failurewords.moc"
