/*
 * Exercises how MainWindow fetches, stores and lists the game catalogue against a local
 * TestHttpServer. It also checks the server itself through a bare QNetworkAccessManager. init
 * gives each test a fresh temporary current folder, a fresh server and an emptied program log, and
 * cleanup undoes this in reverse order. Tests script the server's answer for each path and then
 * inspect the stored library.db, the listed uuids, the window title, the log lines, the hint text
 * and any message boxes. Catalogue writes real catalogue files through WriteCatalogue and returns
 * their bytes for the server to serve.
 */
#include "library/MainWindow.h"

#include "Fixtures.h"
#include "StdoutCapture.h"
#include "TestHttpServer.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "app/Startup.h"
#include "entry/GameEntry.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// readyReads counts how many times data arrived, which tells a body sent in pieces from one sent
// in a single block.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    int readyReads = 0;
};

// Sends a GET with User-Agent "Probe", collects the body across readyRead signals and waits up to
// ten seconds for finished. A positive transferTimeoutMs makes Qt abort a transfer that stalls.
Fetched Fetch(QNetworkAccessManager &manager, const QString &url, int transferTimeoutMs = 0)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", "Probe");
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = manager.get(request);
    Fetched fetched;
    // The lambda holds fetched by reference; the reply is deleted before this function returns, so
    // the lambda cannot run afterwards.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&fetched, reply] {
        ++fetched.readyReads;
        fetched.body += reply->readAll();
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        qWarning("reply did not finish");
    // Picks up bytes that were still buffered when finished arrived and were not delivered through
    // readyRead.
    if (reply->isOpen())
        fetched.body += reply->readAll();
    fetched.error = reply->error();
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return fetched;
}

// Produces repeatable bytes that are not a catalogue: each byte is the low 8 bits of i*7 + i/256.
// For example, i = 300 gives 2101, whose low byte is 53.
QByteArray Pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i * 7 + i / 256));
    return bytes;
}

// Lists the uuid of each GameEntry in the named layout, in layout order, and skips other items
// such as the hint label. The layout must exist.
QStringList Uuids(MainWindow &window, const char *section)
{
    auto *layout = window.findChild<QVBoxLayout *>(QLatin1String(section));
    QStringList uuids;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *entry = qobject_cast<GameEntry *>(layout->itemAt(i)->widget()))
            uuids.append(entry->Info().uuid);
    }
    return uuids;
}

// Rereads the whole log on every call and matches lines by substring.
QList<QByteArray> LogLinesWith(const QString &logPath, const QByteArray &text)
{
    QList<QByteArray> found;
    for (const QByteArray &line : ReadFile(logPath).split('\n')) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

// Answers every message box that opens while it lives, records it, presses OK.
// The box of a finished download opens at a moment the test does not control.
class BoxAnswerer : public QObject
{
public:
    // Polls every 10 ms for an active modal message box, records its title, text, buttons and
    // icon, and then clicks OK.
    BoxAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles.append(box->windowTitle());
            texts.append(box->text());
            buttons.append(box->standardButtons());
            icons.append(box->icon());
            box->button(QMessageBox::Ok)->click();
        });
        timer.start(10);
    }
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::Icon> icons;

private:
    QTimer timer;
};

} // namespace

// Each test runs with its own temporary current folder, its own server and a program log emptied
// at init. The log file itself stays open across all tests.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requestTarget_data();
    void requestTarget();
    void consoleLine();
    void bodyStoredByteForByte_data();
    void bodyStoredByteForByte();
    void failureKeepsEarlierCatalogue_data();
    void failureKeepsEarlierCatalogue();
    void emptyBodyEmptiesTheList();
    void firstStartExplainsItself_data();
    void firstStartExplainsItself();
    void catalogueCannotBeSaved();
    void serverAnswers_data();
    void serverAnswers();
    void serverRecordsRequestsOnOneConnection();
    void serverStallsAfterHeaders();

private:
    // Sends the catalogue request and waits until the list has been filled.
    bool Download(MainWindow &window);
    QByteArray Catalogue(const QList<CatalogueGame> &games);

    QString startDir;
    QTemporaryDir *temp = nullptr;
    QTemporaryDir logDir;
    QString logPath;
    PortalSettings settings;
    TestHttpServer *server = nullptr;
};

void TestCatalogue::initTestCase()
{
    QVERIFY(logDir.isValid());
    logPath = logDir.filePath(u"portal.log"_qs);
    // The log is opened once, in a folder outside the per-test folders, so it survives each
    // cleanup.
    QCOMPARE(OpenProgramLog(logPath.toStdString()), 0);
}

void TestCatalogue::init()
{
    startDir = QDir::currentPath();
    temp = new QTemporaryDir;
    QVERIFY(temp->isValid());
    QVERIFY(QDir::setCurrent(temp->path()));
    // Truncating the log means LogLinesWith sees only the lines of the current test.
    QVERIFY(QFile::resize(logPath, 0));
    server = new TestHttpServer;
    QVERIFY(server->listen());
    // The host and port are kept separately; each test may replace either one.
    settings.webUrl = "http://127.0.0.1";
    settings.webPort = server->port();
}

void TestCatalogue::cleanup()
{
    // The server goes first, then the previous current folder is restored, and only then is the
    // temporary folder deleted.
    delete server;
    server = nullptr;
    QDir::setCurrent(startDir);
    delete temp;
    temp = nullptr;
}

bool TestCatalogue::Download(MainWindow &window)
{
    window.Initialize(0, nullptr);
    // The list is filled in the same step that opens the catalogue connection.
    return QTest::qWaitFor([] { return QSqlDatabase::contains(u"GAME_LIBRARY"_qs); }, 15000);
}

QByteArray TestCatalogue::Catalogue(const QList<CatalogueGame> &games)
{
    // A static counter gives every call its own file in logDir, so the third call writes
    // served-3.db. An empty result means WriteCatalogue failed.
    static int count = 0;
    const QString path = logDir.filePath(u"served-%1.db"_qs.arg(++count));
    if (!WriteCatalogue(path, games))
        return {};
    return ReadFile(path);
}

void TestCatalogue::requestTarget_data()
{
    QTest::addColumn<QByteArray>("webUrl");
    QTest::addColumn<QByteArray>("path");

    // The rows show how the request path is built: the base URL's path is followed by
    // "/library.db", the port in the URL is replaced by settings.webPort, and a trailing slash
    // yields a doubled slash, as in "/zol//library.db".
    QTest::newRow("scheme and host") << QByteArray("http://127.0.0.1") << QByteArray("/library.db");
    QTest::newRow("base path, port 8080 replaced")
        << QByteArray("http://127.0.0.1:8080/zol/portal") << QByteArray("/zol/portal/library.db");
    QTest::newRow("trailing slash kept")
        << QByteArray("http://127.0.0.1:8080/zol/") << QByteArray("/zol//library.db");
}

void TestCatalogue::requestTarget()
{
    QFETCH(QByteArray, webUrl);
    QFETCH(QByteArray, path);

    CatalogueGame game;
    game.uuid = u"g1"_qs;
    game.nickname = u"n"_qs;
    server->setFile(path, Catalogue({game}));
    settings.webUrl = webUrl.toStdString();
    MainWindow window(&settings);
    QVERIFY(Download(window));

    // Exactly one request is made, and it uses the target derived from the row.
    QCOMPARE(server->requestedPaths(), QByteArrayList{path});
    const TestHttpRequest request = server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.localPort, server->port());
    QCOMPARE(request.header("User-Agent"), QByteArray("ZOL Portal"));
    QCOMPARE(Uuids(window, "verticalLayout_Available"), QStringList{u"g1"_qs});
    QVERIFY(LogLinesWith(logPath, "Network Error").isEmpty());
}

void TestCatalogue::consoleLine()
{
    server->setFile("/library.db", Catalogue({}));
    MainWindow window(&settings);
    StdoutCapture capture;
    window.Initialize(0, nullptr);
    const QByteArray printed = capture.finish();
    // Initialize prints nothing to standard output except the Qt version line.
    QCOMPARE(printed, QByteArray("Using Qt version") + qVersion() + '\n');
}

void TestCatalogue::bodyStoredByteForByte_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<QStringList>("uuids");

    QList<CatalogueGame> games;
    for (const char *uuid : {"c", "a", "b"}) {
        CatalogueGame game;
        game.uuid = QString::fromLatin1(uuid);
        game.nickname = u"nick"_qs;
        game.icon = QByteArray(3000, 'i'); // a few pages of blob
        games.append(game);
    }
    const QByteArray catalogue = Catalogue(games);
    const QStringList sorted = {u"a"_qs, u"b"_qs, u"c"_qs};
    // The same catalogue is sent whole, in pieces of 4096 and of 1000, and behind a redirect. Each
    // time the stored file must equal the served bytes.
    QTest::newRow("one piece") << catalogue << 0 << false << sorted;
    QTest::newRow("pieces of 4096") << catalogue << 4096 << false << sorted;
    QTest::newRow("pieces of 1000") << catalogue << 1000 << false << sorted;
    QTest::newRow("after a redirect") << catalogue << 0 << true << sorted;
    // 5000 pattern bytes that are not a catalogue are still stored unchanged, and the list ends up
    // empty.
    QTest::newRow("no catalogue, in pieces") << Pattern(5000) << 1000 << false << QStringList();
}

void TestCatalogue::bodyStoredByteForByte()
{
    QFETCH(QByteArray, body);
    QFETCH(int, chunkSize);
    QFETCH(bool, redirected);
    QFETCH(QStringList, uuids);

    // An empty body is left to emptyBodyEmptiesTheList, which expects different results.
    QVERIFY(!body.isEmpty());
    TestHttpResponse response;
    response.body = body;
    response.chunkSize = chunkSize;
    response.pauseMs = 20;
    if (redirected) {
        server->setResponse("/moved/library.db", response);
        TestHttpResponse redirect;
        redirect.redirectTo = "/moved/library.db";
        server->setResponse("/library.db", redirect);
    } else {
        server->setResponse("/library.db", response);
    }
    MainWindow window(&settings);
    SetProgramTitle(&window, ""); // as start-up leaves it
    QVERIFY(Download(window));

    QCOMPARE(ReadFile(u"library.db"_qs), body);
    QCOMPARE(Uuids(window, "verticalLayout_Available"), uuids);
    // The server was reached, whatever the body holds.
    QCOMPARE(window.windowTitle(), u"Z/O/L Portal v1.0 "_qs);
    QVERIFY(LogLinesWith(logPath, "Network Error").isEmpty());
}

void TestCatalogue::failureKeepsEarlierCatalogue_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("earlier");  // a catalogue stored by an earlier run
    QTest::addColumn<int>("code");      // QNetworkReply::NetworkError in the log
    QTest::addColumn<QString>("words"); // the same failure, in words

    const QString notFound = u"not found on the server (HTTP 404)"_qs;
    QTest::newRow("404") << u"404"_qs << true << 203 << notFound;
    QTest::newRow("404, nothing stored before") << u"404"_qs << false << 203 << notFound;
    QTest::newRow("500 with an error page")
        << u"500"_qs << true << 401 << u"server error (HTTP 500)"_qs;
    QTest::newRow("connection dropped mid-body")
        << u"drop"_qs << true << 2 << u"the server closed the connection"_qs;
    QTest::newRow("connection refused")
        << u"refused"_qs << true << 1 << u"server unreachable (connection refused)"_qs;
    // The built-in address has no scheme; Qt refuses it without any traffic.
    QTest::newRow("address without scheme")
        << u"no scheme"_qs << true << 301 << u"the server's address is not http or https"_qs;
}

void TestCatalogue::failureKeepsEarlierCatalogue()
{
    QFETCH(QString, failure);
    QFETCH(bool, earlier);
    QFETCH(int, code);
    QFETCH(QString, words);

    CatalogueGame old;
    old.uuid = u"old"_qs;
    old.nickname = u"n"_qs;
    // The earlier catalogue is written before the download, so the test can check that a failed
    // download leaves it untouched.
    const QByteArray earlierBytes = Catalogue({old});
    if (earlier)
        QVERIFY(WriteFile(u"library.db"_qs, earlierBytes));

    CatalogueGame fresh;
    fresh.uuid = u"new"_qs;
    fresh.nickname = u"n"_qs;
    TestHttpResponse response;
    if (failure == u"404") {
        // Nothing set: the server answers 404 with a short page.
    } else if (failure == u"500") {
        response.status = 500;
        response.body = "<html>Internal error</html>";
        server->setResponse("/library.db", response);
    } else if (failure == u"drop") {
        response.body = Catalogue({fresh});
        // Half the body is sent and then the connection closes, while Content-Length still
        // announces the whole body.
        response.dropAfter = response.body.size() / 2;
        server->setResponse("/library.db", response);
    } else if (failure == u"refused") {
        settings.webPort = RefusedPort();
        // A port of zero would mean no refusing port could be found.
        QVERIFY(settings.webPort != 0);
    } else if (failure == u"no scheme") {
        server->setFile("/library.db", Catalogue({fresh}));
        // This URL has no scheme, so the window must fail before any request is sent.
        settings.webUrl = "127.0.0.1";
    }

    MainWindow window(&settings);
    SetProgramTitle(&window, "");
    QVERIFY(Download(window));

    // The player sees that the list is not what the server has now.
    QCOMPARE(window.windowTitle(), u"Z/O/L Portal v1.0 (offline)"_qs);
    const QList<QByteArray> lines = LogLinesWith(logPath, "Network Error");
    // The window logs each failure exactly once, both as a numeric error and in words.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith("] Network Error: " + QByteArray::number(code)), lines.first());
    const QList<QByteArray> told = LogLinesWith(logPath, "] library.db: ");
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().endsWith("] library.db: " + words.toUtf8()), told.first());
    if (earlier) {
        QCOMPARE(ReadFile(u"library.db"_qs), earlierBytes);
        QCOMPARE(Uuids(window, "verticalLayout_Available"), QStringList{u"old"_qs});
    } else {
        // With no earlier catalogue, library.db exists but is empty, and the hint repeats the
        // reason.
        QCOMPARE(ReadFile(u"library.db"_qs), QByteArray());
        QVERIFY(Uuids(window, "verticalLayout_Available").isEmpty());
        // The empty list says why, in the same words.
        auto *hint = window.findChild<QLabel *>(u"labelHint"_qs);
        QVERIFY(hint);
        QVERIFY2(hint->text().contains(words), qPrintable(hint->text()));
    }
    QVERIFY(Uuids(window, "verticalLayout_Installed").isEmpty());
    if (failure == u"no scheme")
        QVERIFY(server->requests().isEmpty());
}

void TestCatalogue::emptyBodyEmptiesTheList()
{
    CatalogueGame old;
    old.uuid = u"old"_qs;
    old.nickname = u"n"_qs;
    QVERIFY(WriteFile(u"library.db"_qs, Catalogue({old})));
    // A 200 answer with an empty body replaces the stored catalogue with a zero-byte file.
    server->setFile("/library.db", QByteArray());
    BoxAnswerer boxes;
    MainWindow window(&settings);
    QVERIFY(Download(window));

    QVERIFY(QFileInfo::exists(u"library.db"_qs));
    QCOMPARE(QFileInfo(u"library.db"_qs).size(), 0);
    QVERIFY(
        HoldsOnlyFirstStartHint(window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs)));
    QCOMPARE(window.findChild<QVBoxLayout *>(u"verticalLayout_Installed"_qs)->count(), 0);
    QVERIFY(LogLinesWith(logPath, "Network Error").isEmpty());
    QVERIFY(boxes.titles.isEmpty()); // an empty file opens as an empty database
}

void TestCatalogue::firstStartExplainsItself_data()
{
    QTest::addColumn<bool>("configExists");
    QTest::addColumn<bool>("serverDown"); // else up, but without a catalogue
    QTest::addColumn<QString>("words");

    QTest::newRow("no settings file, server down")
        << false << true << u"server unreachable (connection refused)"_qs;
    QTest::newRow("settings file, server down")
        << true << true << u"server unreachable (connection refused)"_qs;
    QTest::newRow("settings file, no catalogue on the server")
        << true << false << u"not found on the server (HTTP 404)"_qs;
}

void TestCatalogue::firstStartExplainsItself()
{
    QFETCH(bool, configExists);
    QFETCH(bool, serverDown);
    QFETCH(QString, words);

    if (configExists)
        QVERIFY(WriteFile(u"zol_portal.ini"_qs, "[web]\nurl=http://127.0.0.1\n"));
    if (serverDown) {
        // The server is closed and the window is pointed at a refusing port, so the first fetch
        // fails with connection refused.
        server->close();
        settings.webPort = RefusedPort();
        QVERIFY(settings.webPort != 0);
    }
    MainWindow window(&settings);
    SetProgramTitle(&window, "");
    window.show();
    QVERIFY(Download(window));

    auto *section = window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs);
    QVERIFY(HoldsOnlyFirstStartHint(section));
    const QString hint = window.findChild<QLabel *>(u"labelHint"_qs)->text();
    // The hint names the absolute native path of the settings file, followed by ":" when the file
    // exists or by ", which does not exist" when it does not.
    const QString config =
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(u"zol_portal.ini"_qs));
    QVERIFY2(hint.contains(config + (configExists ? u":"_qs : u", which does not exist"_qs)),
             qPrintable(hint));
    QVERIFY2(hint.contains(u"[web]"_qs) && hint.contains(u"url=https://"_qs), qPrintable(hint));
    QVERIFY2(hint.contains(u"could not be fetched: "_qs + words + u'.'), qPrintable(hint));

    // The server comes back; F5 fetches the catalogue without a restart.
    if (serverDown) {
        delete server;
        // The new server listens on the port the window already uses, so a reload reaches it
        // without any change to the settings.
        server = new TestHttpServer;
        QVERIFY(server->listen(quint16(settings.webPort)));
    }
    CatalogueGame game;
    game.uuid = u"back"_qs;
    game.nickname = u"n"_qs;
    // Clearing the server drops the earlier 404 request, so requestedPaths counts only the
    // reloads.
    server->clear();
    server->setFile("/library.db", Catalogue({game}));
    // F5 is delivered only to the active window, so the test waits until the window is active
    // before pressing it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F5);
    QTRY_COMPARE(Uuids(window, "verticalLayout_Available"), QStringList{u"back"_qs});
    QVERIFY(!window.findChild<QLabel *>(u"labelHint"_qs));
    QCOMPARE(window.windowTitle(), u"Z/O/L Portal v1.0 "_qs);
    QCOMPARE(server->requestedPaths(), QByteArrayList{"/library.db"});

    // The window's context menu offers the same.
    const QList<QAction *> actions = window.actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), u"Reload"_qs);
    QCOMPARE(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    actions.first()->trigger();
    // Triggering the Reload action sends one more request, making two in total since the clear.
    QTRY_COMPARE(server->requestedPaths().size(), 2);
}

void TestCatalogue::catalogueCannotBeSaved()
{
    // A folder where the file must go: neither saving nor opening can work.
    QVERIFY(QDir().mkpath(u"library.db/inside"_qs));
    server->setFile("/library.db", Catalogue({}));
    BoxAnswerer boxes;
    MainWindow window(&settings);
    QVERIFY(Download(window));

    QCOMPARE(LogLinesWith(logPath, "Failed to save file").size(), 1);
    QVERIFY(LogLinesWith(logPath, "Failed to save file")
                .first()
                .endsWith("] Failed to save file library.db"));
    // And why, in words.
    QCOMPARE(LogLinesWith(logPath, "library.db: ").size(), 1);
    QVERIFY(LogLinesWith(logPath, "library.db: ")
                .first()
                .endsWith("] library.db: could not be written (a folder stands in its place)"));
    // QTRY is needed because the error box opens at a moment the test does not control.
    QTRY_COMPARE(boxes.titles, QStringList{u"Error"_qs});
    QCOMPARE(boxes.texts, QStringList{u"Failed to open database library.db"_qs});
    QCOMPARE(boxes.buttons.first(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
    QVERIFY(QFileInfo(u"library.db"_qs).isDir());
    QVERIFY(
        HoldsOnlyFirstStartHint(window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs)));
}

// These rows test TestHttpServer directly with QNetworkAccessManager; no MainWindow is involved.
void TestCatalogue::serverAnswers_data()
{
    QTest::addColumn<TestHttpResponse>("response");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("minReadyReads");

    const QByteArray big = Pattern(3000);
    TestHttpResponse plain;
    plain.body = "hello";
    QTest::newRow("file") << plain << QByteArray("/a") << 200 << int(QNetworkReply::NoError)
                          << QByteArray("hello") << 1;

    // A path with no stored response gets the server's own 404 page, which names the path.
    QTest::newRow("unknown path") << plain << QByteArray("/other") << 404
                                  << int(QNetworkReply::ContentNotFoundError)
                                  << QByteArray("Not found: /other\n") << 1;

    TestHttpResponse failure;
    failure.status = 500;
    failure.body = "broken";
    QTest::newRow("status 500") << failure << QByteArray("/a") << 500
                                << int(QNetworkReply::InternalServerError) << QByteArray("broken")
                                << 1;

    TestHttpResponse pieces;
    pieces.body = big;
    pieces.chunkSize = 1000;
    pieces.pauseMs = 30;
    // 3000 bytes arrive in three pieces of 1000 with 30 ms pauses, so there are at least three
    // readyRead signals.
    QTest::newRow("pieces") << pieces << QByteArray("/a") << 200 << int(QNetworkReply::NoError)
                            << big << 3;

    TestHttpResponse dropped;
    dropped.body = big;
    dropped.dropAfter = 100;
    // The status is still 200, because the head arrived before the connection closed after 100
    // body bytes.
    QTest::newRow("dropped") << dropped << QByteArray("/a") << 200
                             << int(QNetworkReply::RemoteHostClosedError) << big.left(100) << 1;

    TestHttpResponse redirect;
    redirect.redirectTo = "/target";
    // Qt follows the 302 to /target, so the reply carries the target's status and body.
    QTest::newRow("redirect") << redirect << QByteArray("/a") << 200 << int(QNetworkReply::NoError)
                              << QByteArray("target body") << 1;
}

void TestCatalogue::serverAnswers()
{
    QFETCH(TestHttpResponse, response);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(int, minReadyReads);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/a", response);
    server.setFile("/target", "target body");
    QNetworkAccessManager manager;
    const Fetched fetched = Fetch(manager, server.baseUrl() + QString::fromLatin1(path));

    QCOMPARE(int(fetched.error), error);
    QCOMPARE(fetched.status, status);
    QCOMPARE(fetched.body, body);
    QVERIFY2(fetched.readyReads >= minReadyReads, QByteArray::number(fetched.readyReads));
    // Only the first recorded path is checked; a redirect adds /target after it.
    QCOMPARE(server.requestedPaths().first(), path);
}

void TestCatalogue::serverRecordsRequestsOnOneConnection()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    // The doubled slash is stored and matched exactly as sent.
    server.setFile("/x//library.db", "one");
    server.setFile("/y", "two");
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    QNetworkAccessManager manager;

    QCOMPARE(Fetch(manager, server.baseUrl() + QStringLiteral("/x//library.db")).body,
             QByteArray("one"));
    QCOMPARE(Fetch(manager, server.baseUrl() + QStringLiteral("/y")).body, QByteArray("two"));

    QCOMPARE(server.requestedPaths(), QByteArrayList({"/x//library.db", "/y"}));
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(1).at(0).value<TestHttpRequest>().path, QByteArray("/y"));
    const TestHttpRequest first = server.requests().first();
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.localPort, server.port());
    QCOMPARE(first.header("user-agent"), QByteArray("Probe"));
    QCOMPARE(first.header("USER-AGENT"), QByteArray("Probe"));
    QVERIFY(first.header("X-Missing").isEmpty());
    // Both fetches use one keep-alive connection, because the server answers several requests per
    // connection.
    QCOMPARE(server.connectionCount(), 1); // keep-alive reused the connection

    // clear() forgets stored responses as well as recorded requests, so /y now gets 404.
    server.clear();
    QVERIFY(server.requests().isEmpty());
    QCOMPARE(Fetch(manager, server.baseUrl() + QStringLiteral("/y")).status, 404);
}

void TestCatalogue::serverStallsAfterHeaders()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    TestHttpResponse stall;
    stall.body = "never sent";
    stall.stallAfterHeaders = true;
    server.setResponse("/stall", stall);
    QNetworkAccessManager manager;

    // The 300 ms transfer timeout ends the fetch, since the server sends the head and then nothing
    // more.
    const Fetched fetched = Fetch(manager, server.baseUrl() + QStringLiteral("/stall"), 300);
    QCOMPARE(fetched.status, 200);   // the head arrived ...
    QVERIFY(fetched.body.isEmpty()); // ... the body never did
    QCOMPARE(fetched.error, QNetworkReply::OperationCanceledError);
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
