#include "library/MainWindow.h"

#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "app/PortalSettings.h"
#include "download/GameDownload.h"
#include "download/GameFolder.h"
#include "entry/GameEntry.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString gameUuid = QStringLiteral("7C0FFEE0-1234-4DAD-BEEF-00000000CAFE");
const QString otherUuid = QStringLiteral("11111111-2222-3333-4444-555555555555");

// Records where and how it was started, in its working directory.
const QByteArray clientScript = "#!/bin/sh\n"
                                "pwd -P > started.txt\n"
                                "echo \"$#\" >> started.txt\n";
const QByteArray data = "level data\n";

QStringList Lines(const QWidget *dialog)
{
    const auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
    QStringList lines;
    for (int i = 0; list && i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

// Watches every question box and download dialog that the step opens.
class Watcher : public QObject
{
public:
    PortalSettings *settings = nullptr;
    bool closeByOk = false; // press OK on a dialog that waits at its end
    int questions = 0;
    QStringList errors; // "title: text" of every critical message box
    int dialogs = 0;
    bool quitSent = false;
    QStringList linesAtEnd;
    bool visibleAtEnd = false;
    bool okAtEnd = false;
    bool cancelAtEnd = true;
    QPointer<QWidget> dialog;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Quit)
            quitSent = true;
        if (event->type() != QEvent::Show)
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(object)) {
            if (box->icon() == QMessageBox::Critical)
                errors.append(box->windowTitle() + QStringLiteral(": ") + box->text());
            else
                ++questions;
            QTimer::singleShot(0, box, &QDialog::reject);
        } else if (auto *download = qobject_cast<GameDownload *>(object)) {
            Opened(download);
        }
        return false;
    }

private:
    void Opened(GameDownload *download)
    {
        if (++dialogs > 1) {
            // The action started again: withdraw the request so that the
            // rebuild at the end of this dialog ends the chain, and fail.
            settings->downloadMode = None;
            QTimer::singleShot(0, download, &QDialog::reject);
            return;
        }
        dialog = download;
        auto *list = download->findChild<QListWidget *>(QStringLiteral("listWidget"));
        auto *box = download->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        connect(list->model(), &QAbstractItemModel::rowsInserted, download, [=] {
            if (list->item(list->count() - 1)->text() != u"Download finished.")
                return;
            linesAtEnd = Lines(download);
            // Look once the run has handed control back.
            QTimer::singleShot(0, download, [=] {
                visibleAtEnd = download->isVisible();
                okAtEnd = box->button(QDialogButtonBox::Ok)->isEnabled();
                cancelAtEnd = box->button(QDialogButtonBox::Cancel)->isEnabled();
                if (closeByOk && visibleAtEnd)
                    box->button(QDialogButtonBox::Ok)->click();
            });
        });
    }
};

} // namespace

class TestCommandLineAction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void action_data();
    void action();
    void lostFiles_data();
    void lostFiles();

private:
    QString Local(const QString &relative) const { return workspace->local(relative); }
    GameEntry *Entry(const QString &uuid) const;
    int RunRebuild(Watcher &watcher);

    std::unique_ptr<ServedWorkspace> workspace;
    TestHttpServer *server = nullptr;
    PortalSettings *settings = nullptr;
    std::unique_ptr<MainWindow> window;
};

void TestCommandLineAction::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    server = &workspace->server;
    settings = &workspace->settings;

    // The other game comes first, so the step has to walk past an entry.
    CatalogueGame other;
    other.uuid = otherUuid;
    other.nickname = QStringLiteral("other");
    other.title = QStringLiteral("Other");
    CatalogueGame game;
    game.uuid = gameUuid;
    game.nickname = QStringLiteral("demo");
    game.title = QStringLiteral("Demo");
    game.major = 1;
    game.minor = 2;
    const ClientRow client{QStringLiteral("client_windows_1_2"),
                           QStringLiteral("client_windows_1_2/zol_client.exe"),
                           Md5Hex(clientScript), clientScript.size()};
    QVERIFY(WriteCatalogue(Local(QStringLiteral("library.db")), {other, game}, {client}));

    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("game.zol"));
    QVERIFY(WriteMarker(marker, {gameUuid}));
    const QByteArray markerBytes = ReadFile(marker);
    const QString manifest = scratch.filePath(QStringLiteral("patch.db"));
    QVERIFY(WritePatchDb(manifest,
                         {{QStringLiteral("game.zol"), Md5Hex(markerBytes), markerBytes.size(), 1},
                          {QStringLiteral("data.txt"), Md5Hex(data), data.size(), 1}}));
    server->setFile("/demo/patch.db", ReadFile(manifest));
    server->setFile("/demo/game.zol", markerBytes);
    server->setFile("/demo/data.txt", data);
    server->setFile("/client_windows_1_2/zol_client.exe", clientScript);

    // The client is in place already, in a folder an earlier run made; a file
    // in scripts that no manifest lists.
    QVERIFY(WriteFile(Local(gameUuid + u'/' + GameFolderRecordName()), "earlier run\n"));
    QVERIFY(WriteFile(Local(gameUuid + QStringLiteral("/zol_client.exe")), clientScript));
    QVERIFY(WriteFile(Local(gameUuid + QStringLiteral("/demo/scripts/mod.lua")), "mod"));

    window = std::make_unique<MainWindow>(settings);
    window->OpenLibraryDatabase();
}

void TestCommandLineAction::cleanup()
{
    window.reset();
    server = nullptr;
    settings = nullptr;
    workspace.reset();
}

GameEntry *TestCommandLineAction::Entry(const QString &uuid) const
{
    for (GameEntry *entry : window->findChildren<GameEntry *>()) {
        if (entry->Info().uuid == uuid)
            return entry;
    }
    return nullptr;
}

// Rebuilds the list, as the catalogue's arrival does, under the watcher's eye.
// Returns 0 when the portal quit (the client started), 7 otherwise.
int TestCommandLineAction::RunRebuild(Watcher &watcher)
{
    qApp->installEventFilter(&watcher);
    // A run that never ends is closed, so the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(30000);

    // quit() only ends a running QCoreApplication::exec(), so the list is
    // filled inside one; when nothing quit, leave it with a code of our own.
    QTimer::singleShot(0, this, [&] {
        window->RebuildGameList();
        if (!watcher.quitSent)
            QCoreApplication::exit(7);
    });
    const int code = QCoreApplication::exec();
    qApp->removeEventFilter(&watcher);
    [&] { QVERIFY2(guard.isActive(), "a dialog had to be closed by the guard"); }();
    return code;
}

void TestCommandLineAction::action_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QStringList>("lines"); // empty: no dialog at all

    const QStringList client{QStringLiteral("Gathering client download info..."),
                             QStringLiteral("Verified zol_client.exe")};
    const QStringList game{QStringLiteral("Gathering game download info..."),
                           QStringLiteral("Downloading demo/patch.db"),
                           QStringLiteral("Parsing game download info..."),
                           QStringLiteral("Downloading demo/data.txt: 100%"),
                           QStringLiteral("Downloading demo/game.zol: 100%"),
                           QStringLiteral("Download finished.")};

    QTest::newRow("download, stays open") << int(Download) << gameUuid << false << client + game;
    QTest::newRow("patch, other letter case, stays open")
        << int(Patch) << gameUuid.toLower() << false << game;
    QTest::newRow("repair, stays open") << int(Repair) << gameUuid << false << client + game;
    QTest::newRow("download, closes and starts")
        << int(Download) << gameUuid << true << client + game;
    QTest::newRow("patch, closes and starts") << int(Patch) << gameUuid << true << game;
    QTest::newRow("-start -uuid without an action")
        << int(None) << gameUuid << true << QStringList();
    QTest::newRow("-uuid alone") << int(None) << gameUuid << false << QStringList();
    QTest::newRow("uuid the catalogue does not list")
        << int(Download) << QStringLiteral("00000000-0000-0000-0000-000000000000") << true
        << QStringList();
    QTest::newRow("action without -uuid") << int(Download) << QString() << true << QStringList();
}

void TestCommandLineAction::action()
{
    QFETCH(int, mode);
    QFETCH(QString, uuid);
    QFETCH(bool, start);
    QFETCH(QStringList, lines);

    settings->downloadMode = DownloadMode(mode);
    settings->uuid = uuid.toStdString();
    settings->startGame = start;

    Watcher watcher;
    watcher.settings = settings;
    watcher.closeByOk = !start;
    const int code = RunRebuild(watcher);

    // The dialog comes without a question, and only once: the rebuild at its
    // end must not start the action again.
    QCOMPARE(watcher.questions, 0);
    QCOMPARE(watcher.errors, QStringList());
    QCOMPARE(watcher.dialogs, lines.isEmpty() ? 0 : 1);
    QCOMPARE(watcher.linesAtEnd, lines);
    QVERIFY(QFileInfo::exists(Local(gameUuid + QStringLiteral("/demo/scripts/mod.lua"))));
    if (lines.isEmpty()) {
        QVERIFY(server->requestedPaths().isEmpty());
    } else {
        // Without -start the dialog waits at its end; with it, it closed by itself.
        QCOMPARE(watcher.visibleAtEnd, !start);
        if (!start) {
            QVERIFY(watcher.okAtEnd);
            QVERIFY(!watcher.cancelAtEnd);
        }
        QVERIFY(watcher.dialog.isNull()); // it went with its entry in the rebuild
        QCOMPARE(ReadFile(Local(gameUuid + QStringLiteral("/demo/data.txt"))), data);
        GameEntry *entry = Entry(gameUuid);
        QVERIFY(entry);
        QVERIFY(entry->Info().installed);
    }

    // The client is started only after a requested action with -start.
    const bool launched = start && !lines.isEmpty();
    QCOMPARE(watcher.quitSent, launched);
    QCOMPARE(code, launched ? 0 : 7);
    const QString started = Local(gameUuid + QStringLiteral("/started.txt"));
    if (launched) {
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromUtf8(ReadFile(started)).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{QDir(Local(gameUuid)).canonicalPath(), QStringLiteral("0")}), 10000);
    } else {
        QVERIFY(!QFileInfo::exists(started));
    }

    // Later rebuilds (after any other download) leave the action alone.
    const QByteArrayList requests = server->requestedPaths();
    window->RebuildGameList();
    QCOMPARE(server->requestedPaths(), requests);

    // A game the catalogue does not list is told once, not at every rebuild.
    const bool unlisted = mode != None && !uuid.isEmpty() && lines.isEmpty();
    const QByteArray told = "] No game with uuid " + uuid.toUtf8() + " in the catalogue\n";
    QCOMPARE(ReadFile(workspace->logPath()).count(told), unlisted ? 1 : 0);
}

void TestCommandLineAction::lostFiles_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<QByteArray>("missing"); // the file the server no longer has
    QTest::addColumn<QStringList>("lines");

    const QStringList manifest{QStringLiteral("Gathering game download info..."),
                               QStringLiteral("Downloading demo/patch.db"),
                               QStringLiteral("Parsing game download info...")};
    // The file's failure in Qt's number and in words; the count and the file.
    const auto lost = [](const QString &path) {
        return QStringList{QStringLiteral("Network Error: 203"),
                           path + QStringLiteral(": not found on the server (HTTP 404)"),
                           QStringLiteral("1 file could not be downloaded."), path,
                           QStringLiteral("Download finished.")};
    };
    const QStringList dataLost = QStringList{QStringLiteral("Gathering client download info..."),
                                             QStringLiteral("Verified zol_client.exe")} +
                                 manifest +
                                 QStringList{QStringLiteral("Downloading demo/data.txt")} +
                                 lost(QStringLiteral("demo/data.txt"));
    QTest::newRow("-start waits, then starts the client")
        << true << QByteArray("/demo/data.txt") << dataLost;
    QTest::newRow("without -start") << false << QByteArray("/demo/data.txt") << dataLost;
    // The start fails: the player is told, and the portal stays.
    QTest::newRow("-start without a client")
        << true << QByteArray("/client_windows_1_2/zol_client.exe")
        << QStringList{QStringLiteral("Gathering client download info..."),
                       QStringLiteral("Downloading zol_client.exe")} +
               lost(QStringLiteral("zol_client.exe")).mid(0, 2) + manifest +
               QStringList{QStringLiteral("Downloading demo/data.txt: 100%")} +
               lost(QStringLiteral("zol_client.exe")).mid(2);
}

// A run that lost a file stays open with OK, also with -start; OK goes on with
// the rebuild and, with -start, the launch. The game is not "Installed".
void TestCommandLineAction::lostFiles()
{
    QFETCH(bool, start);
    QFETCH(QByteArray, missing);
    QFETCH(QStringList, lines);

    TestHttpResponse notFound;
    notFound.status = 404;
    server->setResponse(missing, notFound);
    const bool clientThere = !missing.endsWith("zol_client.exe");
    if (!clientThere)
        QVERIFY(QFile::remove(Local(gameUuid + QStringLiteral("/zol_client.exe"))));
    settings->downloadMode = Download;
    settings->uuid = gameUuid.toStdString();
    settings->startGame = start;

    Watcher watcher;
    watcher.settings = settings;
    watcher.closeByOk = true;
    const int code = RunRebuild(watcher);

    QCOMPARE(watcher.dialogs, 1);
    QCOMPARE(watcher.linesAtEnd, lines);
    QVERIFY(watcher.visibleAtEnd);
    QVERIFY(watcher.okAtEnd);
    QVERIFY(!watcher.cancelAtEnd);
    QVERIFY(watcher.dialog.isNull());
    // No marker came, so the game is still to be downloaded.
    QVERIFY(!QFileInfo::exists(Local(gameUuid + QStringLiteral("/demo/game.zol"))));
    QVERIFY(Entry(gameUuid) && !Entry(gameUuid)->Info().installed);
    QVERIFY(!server->requestedPaths().contains("/demo/game.zol"));

    const bool launched = start && clientThere;
    QCOMPARE(watcher.quitSent, launched);
    QCOMPARE(code, launched ? 0 : 7);
    const QString started = Local(gameUuid + QStringLiteral("/started.txt"));
    if (launched)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    else
        QVERIFY(!QFileInfo::exists(started));

    QByteArrayList log;
    for (const QString &line : lines) {
        if (line.startsWith(u"Network Error") || line.contains(u"could not be downloaded") ||
            line.endsWith(u"(HTTP 404)"))
            log.append(gameUuid.toUtf8() + ": " + line.toUtf8());
    }
    if (start && !clientThere) {
        // The system's reason follows the client's path.
        const QString failure =
            QStringLiteral("Failed to start game client: ") +
            QFileInfo(Local(gameUuid + QStringLiteral("/zol_client.exe"))).absoluteFilePath() +
            QStringLiteral(": ");
        QCOMPARE(watcher.errors.size(), 1);
        QVERIFY2(watcher.errors.first().startsWith(QStringLiteral("Error: ") + failure),
                 qPrintable(watcher.errors.first()));
        QVERIFY(watcher.errors.first().size() > failure.size() + 7);
        log.append(watcher.errors.first().mid(7).toUtf8());
    } else {
        QCOMPARE(watcher.errors, QStringList());
    }
    QCOMPARE(LogMessages(workspace->logPath()), log);
}

QTEST_MAIN(TestCommandLineAction)
#include "tst_commandlineaction.moc"
