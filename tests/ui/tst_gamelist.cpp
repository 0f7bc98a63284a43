/*
 * Qt Test suite for the main window's game list, run against real files in a fresh temporary
 * working folder for each test. Each test writes a catalogue named library.db and, where needed,
 * game.zol marker files through the Fixtures helpers. It then builds a MainWindow, opens the
 * database and rebuilds the list. The installed and available sections are found by their layouts'
 * object names and read through the helpers in the anonymous namespace: entries, uuids, button
 * tips, stacking order and screen grabs. The program log is opened once for the whole run and
 * emptied before each test, so log checks see only that test's lines.
 */
#include "library/MainWindow.h"

#include "Fixtures.h"
#include "app/PortalApplication.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "entry/GameEntry.h"
#include "library/Catalogue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

// Registers the list type so that it can serve as a data column, filled by QTest::addColumn and
// read back by QFETCH.
Q_DECLARE_METATYPE(QList<CatalogueGame>)

namespace {

// Builds one catalogue row; an empty title becomes "Title of " plus the uuid, so Row(u"a") has
// title "Title of a" and nickname "nick", while its other fields keep their defaults.
CatalogueGame Row(const QString &uuid, const QString &title = QString(),
                  const QString &nickname = u"nick"_qs)
{
    CatalogueGame game;
    game.uuid = uuid;
    game.nickname = nickname;
    game.title = title.isEmpty() ? u"Title of "_qs + uuid : title;
    return game;
}

// Collects only the GameEntry widgets of the named layout, in layout order, so separator lines and
// spacers are skipped; when no layout has that name, the loop's first test fails and the list is
// empty.
QList<GameEntry *> Entries(MainWindow &window, const char *section)
{
    auto *layout = window.findChild<QVBoxLayout *>(QLatin1String(section));
    QList<GameEntry *> entries;
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto *entry = qobject_cast<GameEntry *>(layout->itemAt(i)->widget()))
            entries.append(entry);
    }
    return entries;
}

// Reduces a section to its entries' uuids in display order, the form most order checks compare
// against.
QStringList Uuids(MainWindow &window, const char *section)
{
    QStringList uuids;
    for (const GameEntry *entry : Entries(window, section))
        uuids.append(entry->Info().uuid);
    return uuids;
}

// Reads the tooltip of the entry's child button named pushButton; the tests expect "Download
// <title>" for available games and "Launch <title>" for installed ones.
QString ButtonTip(const GameEntry *entry)
{
    return entry->findChild<QPushButton *>(u"pushButton"_qs)->toolTip();
}

// Every item of a section in order: an entry as its uuid, button tip and title,
// a line as "line"; each marked when it would not be seen with the window.
QStringList Items(MainWindow &window, const char *section)
{
    auto *layout = window.findChild<QVBoxLayout *>(QLatin1String(section));
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // Any item that is neither an entry nor a horizontal line, such as a spacer or some other
        // widget, stays "?" so that it still shows up in the compared list.
        QString item = u"?"_qs;
        if (auto *entry = qobject_cast<GameEntry *>(widget)) {
            item = entry->Info().uuid + u' ' + ButtonTip(entry) + u' ' +
                   entry->findChild<QLabel *>(u"labelTitle"_qs)->text();
        } else if (auto *line = qobject_cast<QFrame *>(widget)) {
            if (line->frameShape() == QFrame::HLine)
                item = u"line"_qs;
        }
        // isVisibleTo is measured against the window rather than the screen, so this works while
        // the window itself is hidden; an item without a widget gets no mark.
        if (widget && !widget->isVisibleTo(&window))
            item += u" (not shown)"_qs;
        items.append(item);
    }
    return items;
}

// True when each item of the section lies below the one before it.
bool StackedDownwards(MainWindow &window, const char *section)
{
    auto *layout = window.findChild<QVBoxLayout *>(QLatin1String(section));
    // Starting at -1 lets the first item begin at row 0.
    int bottom = -1;
    for (int i = 0; i < layout->count(); ++i) {
        const QRect geometry = layout->itemAt(i)->widget()->geometry();
        // An empty geometry means the item has not been laid out yet; callers wrap this in
        // QTRY_VERIFY, so they retry until layout is done. For example, items at rows 0..49 and
        // 50..99 pass, while a second item whose top is 49 fails.
        if (geometry.top() <= bottom || geometry.isEmpty())
            return false;
        bottom = geometry.bottom();
    }
    return true;
}

// What the window's backing store holds, that is what the screen shows.
QImage OnScreen(MainWindow &window)
{
    // Reads the native window's pixels, whereas Rendered paints the widgets afresh; equal images
    // mean the screen already shows the current state.
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Rendered(MainWindow &window)
{
    // Both grabs are converted to RGB32 so that QImage comparison does not fail on a mere format
    // difference.
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the events of the given types that reach the objects it filters.
class EventLog : public QObject
{
public:
    explicit EventLog(QList<QEvent::Type> types) : types(std::move(types)) {}
    int count = 0;

protected:
    // Returning false only counts the event; it still reaches the watched object.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (types.contains(event->type()))
            ++count;
        return false;
    }

private:
    QList<QEvent::Type> types;
};

// Reads the whole log file and splits it on line feeds, so a uuid that contains a newline would
// show up as separate lines; the unsafe-name test uses this.
QList<QByteArray> LogLinesWith(const QString &logPath, const QByteArray &text)
{
    QList<QByteArray> found;
    for (const QByteArray &line : ReadFile(logPath).split('\n')) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around every data row of each slot; each
// _data slot supplies the rows for the slot of the same name.
class TestGameList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void catalogueOrder_data();
    void catalogueOrder();
    void marker_data();
    void marker();
    void latin1Description();
    void unsafeFolderNames_data();
    void unsafeFolderNames();
    void unreadableCatalogue_data();
    void unreadableCatalogue();
    void rebuildTwice();
    void shownAsBuilt_data();
    void shownAsBuilt();
    void scrollKept_data();
    void scrollKept();
    void shownAgainAlone_data();
    void shownAgainAlone();
    void freshWidgetsLayoutRequests_data();
    void freshWidgetsLayoutRequests();

private:
    // Opens library.db like the finished download does, then fills the list.
    void Rebuild(MainWindow &window);

    // Working folder to return to in cleanup.
    QString startDir;
    // Created anew in init and deleted in cleanup; it is the current folder during a test, so
    // relative paths such as library.db and <uuid>/<nickname>/game.zol land inside it.
    QTemporaryDir *temp = nullptr;
    // Lives for the whole run, so the log file stays open across tests.
    QTemporaryDir logDir;
    QString logPath;
    // One settings object shared by every window the tests build.
    PortalSettings settings;
};

void TestGameList::initTestCase()
{
    QVERIFY(logDir.isValid());
    logPath = logDir.filePath(u"portal.log"_qs);
    // The log is opened once only; a return value of 0 is taken as success.
    QCOMPARE(OpenProgramLog(logPath.toStdString()), 0);
}

void TestGameList::init()
{
    startDir = QDir::currentPath();
    temp = new QTemporaryDir;
    QVERIFY(temp->isValid());
    // Makes the relative paths used by the fixtures and by the window resolve inside the new
    // temporary folder.
    QVERIFY(QDir::setCurrent(temp->path()));
    // Empties the log so that counts such as exactly one "Ignored game" line refer to the current
    // test only.
    QVERIFY(QFile::resize(logPath, 0));
}

void TestGameList::cleanup()
{
    // Restores the old folder first, so the temporary folder is not the current one when it is
    // deleted.
    QDir::setCurrent(startDir);
    delete temp;
    temp = nullptr;
}

// The database must be open before the first rebuild; tests that rebuild again call
// RebuildGameList alone on the connection already opened.
void TestGameList::Rebuild(MainWindow &window)
{
    window.OpenLibraryDatabase();
    window.RebuildGameList();
}

void TestGameList::catalogueOrder_data()
{
    QTest::addColumn<QList<CatalogueGame>>("rows");
    QTest::addColumn<QStringList>("uuids");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("nicknames");

    // Sorting goes by uuid code points: "B" (upper case) sorts before "a" and "b".
    QTest::newRow("ordered by uuid, upper case first")
        << QList<CatalogueGame>{Row(u"b"_qs), Row(u"a"_qs), Row(u"B"_qs)}
        << QStringList{u"B"_qs, u"a"_qs, u"b"_qs}
        << QStringList{u"Title of B"_qs, u"Title of a"_qs, u"Title of b"_qs}
        << QStringList{u"nick"_qs, u"nick"_qs, u"nick"_qs};
    // Titles play no part in the order: uuid 1 ("Zulu") comes before uuid 2 ("Alpha").
    QTest::newRow("not by title") << QList<CatalogueGame>{Row(u"2"_qs, u"Alpha"_qs),
                                                          Row(u"1"_qs, u"Zulu"_qs)}
                                  << QStringList{u"1"_qs, u"2"_qs}
                                  << QStringList{u"Zulu"_qs, u"Alpha"_qs}
                                  << QStringList{u"nick"_qs, u"nick"_qs};
    // Two rows share uuid "m": only one entry remains, and it carries the second row's title and
    // nickname.
    QTest::newRow("later duplicate wins")
        << QList<CatalogueGame>{Row(u"m"_qs, u"first"_qs), Row(u"k"_qs),
                                Row(u"m"_qs, u"second"_qs, u"other"_qs)}
        << QStringList{u"k"_qs, u"m"_qs} << QStringList{u"Title of k"_qs, u"second"_qs}
        << QStringList{u"nick"_qs, u"other"_qs};
    QTest::newRow("empty table") << QList<CatalogueGame>() << QStringList() << QStringList()
                                 << QStringList();
}

void TestGameList::catalogueOrder()
{
    QFETCH(QList<CatalogueGame>, rows);
    QFETCH(QStringList, uuids);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, nicknames);

    // Writes the data row's games into library.db in the current temporary folder.
    QVERIFY(WriteCatalogue(u"library.db"_qs, rows));
    MainWindow window(&settings);
    Rebuild(window);

    QCOMPARE(Uuids(window, "verticalLayout_Available"), uuids);
    QVERIFY(Entries(window, "verticalLayout_Installed").isEmpty());
    QStringList shownTitles;
    QStringList shownNicknames;
    for (const GameEntry *entry : Entries(window, "verticalLayout_Available")) {
        shownTitles.append(entry->findChild<QLabel *>(u"labelTitle"_qs)->text());
        shownNicknames.append(entry->Info().nickname);
        // With no markers on disk, every game is offered for download under its own title and none
        // is installed.
        QCOMPARE(ButtonTip(entry), u"Download "_qs + entry->Info().title);
        QVERIFY(!entry->Info().installed);
    }
    QCOMPARE(shownTitles, titles);
    QCOMPARE(shownNicknames, nicknames);
    // An entry and its line per game; an empty list says why instead.
    auto *section = window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs);
    // An empty catalogue leaves only the first-start hint; otherwise each game adds an entry and a
    // line, so 3 games give 6 items.
    if (uuids.isEmpty())
        QVERIFY(HoldsOnlyFirstStartHint(section));
    else
        QCOMPARE(section->count(), 2 * uuids.size());
}

void TestGameList::marker_data()
{
    // Values: none, folder, folder marker, text, no table, rows, endless view and view.
    QTest::addColumn<QString>("marker"); // how <uuid>/<nickname>/game.zol is made
    QTest::addColumn<QStringList>("uuids");
    QTest::addColumn<bool>("installed");

    const QStringList own = {u"Game-1"_qs};
    QTest::newRow("no folder") << u"none"_qs << own << false;
    QTest::newRow("folder without marker") << u"folder"_qs << own << false;
    QTest::newRow("marker is a folder") << u"folder marker"_qs << own << false;
    QTest::newRow("not SQLite") << u"text"_qs << own << false;
    QTest::newRow("no settings table") << u"no table"_qs << own << false;
    // The settings table exists but has no rows.
    QTest::newRow("empty settings table") << u"rows"_qs << QStringList() << false;
    QTest::newRow("other uuid") << u"rows"_qs << QStringList{u"Game-2"_qs} << false;
    QTest::newRow("same uuid") << u"rows"_qs << own << true;
    // The uuid in the marker is matched without regard to case.
    QTest::newRow("same uuid, other case") << u"rows"_qs << QStringList{u"gAME-1"_qs} << true;
    // Only the first row of the settings table decides: game-1 first makes it installed, Game-2
    // first does not.
    QTest::newRow("two rows, first names it")
        << u"rows"_qs << QStringList{u"game-1"_qs, u"Game-2"_qs} << true;
    QTest::newRow("two rows, second names it")
        << u"rows"_qs << QStringList{u"Game-2"_qs, u"Game-1"_qs} << false;
    // Reading a view runs the file's own query; it would never end.
    QTest::newRow("settings is a view over an endless query")
        << u"endless view"_qs << QStringList() << false;
    // A view named settings does not count as a marker table, even when it yields the game's uuid.
    QTest::newRow("settings is a view naming the game") << u"view"_qs << QStringList() << false;
}

void TestGameList::marker()
{
    QFETCH(QString, marker);
    QFETCH(QStringList, uuids);
    QFETCH(bool, installed);

    QVERIFY(WriteCatalogue(u"library.db"_qs, {Row(u"Game-1"_qs, u"One"_qs, u"one"_qs),
                                              Row(u"Game-0"_qs, u"Zero"_qs, u"zero"_qs)}));
    // The marker's path is <uuid>/<nickname>/game.zol, using Game-1 and its nickname "one".
    const QString folder = u"Game-1/one"_qs;
    const QString path = folder + u"/game.zol"_qs;
    if (marker == u"folder")
        QVERIFY(QDir().mkpath(folder));
    else if (marker == u"folder marker")
        QVERIFY(QDir().mkpath(path));
    else if (marker == u"text")
        QVERIFY(WriteFile(path, "uuid=Game-1\n"));
    else if (marker == u"no table")
        QVERIFY(WriteSqlite(path, {u"CREATE TABLE other (uuid TEXT)"_qs,
                                   u"INSERT INTO other VALUES ('Game-1')"_qs}));
    else if (marker == u"rows")
        QVERIFY(WriteMarker(path, uuids));
    else if (marker == u"endless view")
        QVERIFY(WriteSqlite(path, {u"CREATE VIEW settings AS WITH RECURSIVE c(x) AS (SELECT 1 "
                                   "UNION ALL SELECT x + 1 FROM c) SELECT x AS uuid FROM c "
                                   "WHERE x < 0"_qs}));
    else if (marker == u"view")
        QVERIFY(WriteSqlite(path, {u"CREATE VIEW settings AS SELECT 'Game-1' AS uuid"_qs}));
    // The bytes are kept so the test can show afterwards that the rebuild left the marker
    // unchanged.
    const QByteArray markerBytes = ReadFile(path);

    MainWindow window(&settings);
    QElapsedTimer clock;
    clock.start();
    Rebuild(window);
    // As quick as with any other marker: a few milliseconds, far below this.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    // An installed Game-1 moves to the installed section; Game-0, which has no marker, always
    // stays available and sorts first.
    const QStringList expectedInstalled = installed ? QStringList{u"Game-1"_qs} : QStringList();
    const QStringList expectedAvailable =
        installed ? QStringList{u"Game-0"_qs} : QStringList{u"Game-0"_qs, u"Game-1"_qs};
    QCOMPARE(Uuids(window, "verticalLayout_Installed"), expectedInstalled);
    QCOMPARE(Uuids(window, "verticalLayout_Available"), expectedAvailable);
    for (const GameEntry *entry : Entries(window, "verticalLayout_Installed")) {
        QVERIFY(entry->Info().installed);
        // The launch tip uses the catalogue title "One", not the uuid or the nickname.
        QCOMPARE(ButtonTip(entry), u"Launch One"_qs);
    }
    for (const GameEntry *entry : Entries(window, "verticalLayout_Available"))
        QVERIFY(ButtonTip(entry).startsWith(u"Download "_qs));

    // The probe leaves no connection behind and does not touch the marker.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{u"GAME_LIBRARY"_qs});
    QCOMPARE(ReadFile(path), markerBytes);
    // The file exists only when the row created one at that path; "none" writes nothing and
    // "folder" writes only the folder.
    QCOMPARE(QFileInfo::exists(path), marker != u"none" && marker != u"folder");
}

void TestGameList::latin1Description()
{
    CatalogueGame game = Row(u"g"_qs);
    // These are UTF-8 bytes for an e with an acute accent, followed by a line break and an
    // indented line.
    game.description = "Caf\xc3\xa9\n  indented";
    QVERIFY(WriteCatalogue(u"library.db"_qs, {game}));
    MainWindow window(&settings);
    Rebuild(window);

    const QList<GameEntry *> entries = Entries(window, "verticalLayout_Available");
    QCOMPARE(entries.size(), 1);
    // One character per byte: the two bytes of the UTF-8 e-acute stay two characters.
    const QString expected = QStringLiteral(u"Caf\u00c3\u00a9\n  indented");
    QCOMPARE(entries.first()->Info().description, expected);
    // The title's tooltip wraps the description in a pre-formatted paragraph, so its line break
    // and leading spaces are kept.
    QCOMPARE(entries.first()->findChild<QLabel *>(u"labelTitle"_qs)->toolTip(),
             u"<p style='white-space:pre'>"_qs + expected);
}

void TestGameList::unsafeFolderNames_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("nickname");
    // The form in which the rejected uuid must appear in the log line.
    QTest::addColumn<QString>("logged");

    QTest::newRow("uuid climbs up") << u".."_qs << u"nick"_qs << u".."_qs;
    QTest::newRow("uuid with a slash") << u"a/b"_qs << u"nick"_qs << u"a/b"_qs;
    QTest::newRow("uuid with a backslash") << u"..\\evil"_qs << u"nick"_qs << u"..\\evil"_qs;
    QTest::newRow("empty uuid") << QString() << u"nick"_qs << QString();
    QTest::newRow("nickname climbs up") << u"u1"_qs << u".."_qs << u"u1"_qs;
    QTest::newRow("nickname is a path") << u"u2"_qs << u"x/../../y"_qs << u"u2"_qs;
    QTest::newRow("nickname with a drive") << u"u3"_qs << u"C:"_qs << u"u3"_qs;
    QTest::newRow("empty nickname") << u"u4"_qs << QString() << u"u4"_qs;
    // A line end in the uuid cannot forge a log line of its own.
    QTest::newRow("uuid with a line end")
        << u"u5\nServer: [forged] x"_qs << u"nick"_qs << u"u5\\x0AServer: [forged] x"_qs;
    // Names of folders the portal, Qt or the player's settings use.
    QTest::newRow("hidden uuid") << u".ssh"_qs << u"nick"_qs << u".ssh"_qs;
    QTest::newRow("uuid is the plug-in folder") << u"plugins"_qs << u"nick"_qs << u"plugins"_qs;
    QTest::newRow("uuid is the plug-in folder, other case")
        << u"Plugins"_qs << u"nick"_qs << u"Plugins"_qs;
    QTest::newRow("uuid is a folder of Qt's image plug-ins")
        << u"imageformats"_qs << u"nick"_qs << u"imageformats"_qs;
    QTest::newRow("uuid is the catalogue's name")
        << u"library.db"_qs << u"nick"_qs << u"library.db"_qs;
    QTest::newRow("hidden nickname") << u"u6"_qs << u".git"_qs << u"u6"_qs;
    QTest::newRow("nickname is the plug-in folder") << u"u7"_qs << u"PLUGINS"_qs << u"u7"_qs;
}

void TestGameList::unsafeFolderNames()
{
    QFETCH(QString, uuid);
    QFETCH(QString, nickname);
    QFETCH(QString, logged);

    QVERIFY(WriteCatalogue(u"library.db"_qs,
                           {Row(u"safe-1"_qs), Row(uuid, u"Bad"_qs, nickname), Row(u"safe-2"_qs)}));
    MainWindow window(&settings);
    Rebuild(window);

    QCOMPARE(Uuids(window, "verticalLayout_Available"), QStringList({u"safe-1"_qs, u"safe-2"_qs}));
    QVERIFY(Uuids(window, "verticalLayout_Installed").isEmpty());
    // Exactly one line must mention the skipped game: it ends with the message and the escaped
    // uuid, and it begins with the log's own "Server: [" prefix.
    const QByteArray line = "Ignored game with unsafe folder name: " + logged.toUtf8();
    QList<QByteArray> lines = LogLinesWith(logPath, "Ignored game");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(line), lines.first());
    QVERIFY(lines.first().startsWith("Server: ["));

    // A second rebuild logs the skipped game again rather than staying silent after the first
    // time.
    window.RebuildGameList();
    QCOMPARE(LogLinesWith(logPath, "Ignored game").size(), 2); // once per rebuild
}

void TestGameList::unreadableCatalogue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // When this column is non-empty, the catalogue is built from these SQL statements; otherwise
    // the raw bytes are written, and they may be empty.
    QTest::addColumn<QStringList>("statements"); // used when bytes is empty

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("not SQLite") << QByteArray("<html>Not found</html>") << QStringList();
    QTest::newRow("no games table")
        << QByteArray() << QStringList{u"CREATE TABLE clients (name TEXT)"_qs};
    QTest::newRow("games lacks a column")
        << QByteArray()
        << QStringList{u"CREATE TABLE games (title TEXT, uuid TEXT, nickname TEXT, icon BLOB)"_qs,
                       u"INSERT INTO games VALUES ('t', 'u', 'n', NULL)"_qs};
    // The query over a downloaded catalogue is bounded: the list just stays empty.
    QTest::newRow("games is a view over an endless query")
        << QByteArray()
        << QStringList{u"CREATE VIEW games AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                       "x + 1 FROM c) SELECT 't' AS title, 'u' AS uuid, 'n' AS nickname, NULL AS "
                       "icon, NULL AS description FROM c WHERE x < 0"_qs};
}

void TestGameList::unreadableCatalogue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, statements);

    if (statements.isEmpty())
        QVERIFY(WriteFile(u"library.db"_qs, bytes));
    else
        QVERIFY(WriteSqlite(u"library.db"_qs, statements));
    MainWindow window(&settings);
    Rebuild(window);
    // Whatever goes wrong with the catalogue, the available section shows only the first-start
    // hint and the installed section stays completely empty.
    QVERIFY(
        HoldsOnlyFirstStartHint(window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs)));
    QCOMPARE(window.findChild<QVBoxLayout *>(u"verticalLayout_Installed"_qs)->count(), 0);
}

void TestGameList::rebuildTwice()
{
    QVERIFY(WriteCatalogue(u"library.db"_qs,
                           {Row(u"i"_qs, u"In"_qs, u"in"_qs), Row(u"x"_qs), Row(u"y"_qs)}));
    // The marker makes game i installed, so both sections hold entries before the second rebuild.
    QVERIFY(WriteMarker(u"i/in/game.zol"_qs, {u"i"_qs}));
    MainWindow window(&settings);
    Rebuild(window);
    // QPointer turns null when its entry is destroyed, so it can tell whether the old widgets
    // still exist.
    QList<QPointer<GameEntry>> first;
    for (GameEntry *entry :
         Entries(window, "verticalLayout_Available") + Entries(window, "verticalLayout_Installed"))
        first.append(entry);
    QCOMPARE(first.size(), 3);

    window.RebuildGameList();
    QCOMPARE(Uuids(window, "verticalLayout_Installed"), QStringList{u"i"_qs});
    QCOMPARE(Uuids(window, "verticalLayout_Available"), QStringList({u"x"_qs, u"y"_qs}));
    // One installed game gives an entry plus a line (2 items); two available games give 4.
    QCOMPARE(window.findChild<QVBoxLayout *>(u"verticalLayout_Installed"_qs)->count(), 2);
    QCOMPARE(window.findChild<QVBoxLayout *>(u"verticalLayout_Available"_qs)->count(), 4);
    for (const QPointer<GameEntry> &old : std::as_const(first))
        QVERIFY(old.isNull()); // the first fill's entries are gone at once
    // Exactly three entries exist in the whole window, so no earlier widget is left hanging under
    // some other parent.
    QCOMPARE(window.findChildren<GameEntry *>().size(), 3);
}

void TestGameList::shownAsBuilt_data()
{
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("rebuilds");
    QTest::addColumn<bool>("installBeforeLast"); // more games get a marker, as after a download

    QTest::newRow("hidden window") << false << 1 << false;
    // With two rebuilds and installBeforeLast, markers for games 5, 13, 21, 29 and 37 appear just
    // before the second rebuild.
    QTest::newRow("hidden window, twice") << false << 2 << true;
    QTest::newRow("shown window") << true << 1 << false;
    QTest::newRow("shown window, twice") << true << 2 << false;
    QTest::newRow("shown window, games installed in between") << true << 2 << true;
}

// More entries than the sections can show at once, built while the window is
// hidden or shown: the same items in the same order, every one of them shown
// with the window, placed one below the other, and painted as they now are.
void TestGameList::shownAsBuilt()
{
    QFETCH(bool, show);
    QFETCH(int, rebuilds);
    QFETCH(bool, installBeforeLast);

    // Forty games, more than either section can show at once.
    const int games = 40;
    // Padding to two digits makes text order match number order, for example 7 gives "g07", which
    // sorts before "g10".
    auto uuid = [](int i) { return u"g%1"_qs.arg(i, 2, 10, QLatin1Char('0')); };
    auto marker = [&](int i) { return uuid(i) + u"/n"_qs + QString::number(i) + u"/game.zol"_qs; };
    QList<CatalogueGame> rows;
    // Rows are written in descending order, so any ascending result must come from the list's own
    // sorting.
    for (int i = games - 1; i >= 0; --i)
        rows.append(Row(uuid(i), u"Game "_qs + QString::number(i), u"n"_qs + QString::number(i)));
    QVERIFY(WriteCatalogue(u"library.db"_qs, rows));
    QStringList installed;
    QStringList available;
    for (int i = 0; i < games; ++i) {
        // Games 3, 11, 19, 27 and 35 have markers before any rebuild; when installBeforeLast is
        // set, games 5, 13, 21, 29 and 37 join them before the last one.
        const bool early = i % 8 == 3;
        const bool late = installBeforeLast && i % 8 == 5;
        if (early)
            QVERIFY(WriteMarker(marker(i), {uuid(i)}));
        const QString title = u"Game "_qs + QString::number(i);
        (early || late ? installed : available)
            << uuid(i) + (early || late ? u" Launch "_qs : u" Download "_qs) + title + u' ' + title
            << u"line"_qs;
    }

    MainWindow window(&settings);
    if (show) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    window.OpenLibraryDatabase();
    for (int run = 1; run <= rebuilds; ++run) {
        // The loop body runs only in the last pass and only when installBeforeLast is set, writing
        // the late markers.
        for (int i = 5; run == rebuilds && installBeforeLast && i < games; i += 8)
            QVERIFY(WriteMarker(marker(i), {uuid(i)}));
        window.RebuildGameList();
        if (show)
            QTRY_COMPARE(OnScreen(window), Rendered(window));
    }

    QCOMPARE(Items(window, "verticalLayout_Installed"), installed);
    QCOMPARE(Items(window, "verticalLayout_Available"), available);
    QCOMPARE(window.findChildren<GameEntry *>().size(), games);
    for (const GameEntry *entry : window.findChildren<GameEntry *>())
        QCOMPARE(entry->isVisible(), show);
    // A window kept hidden is shown now, so that layout and painting can be checked after all.
    if (!show) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QTRY_VERIFY(StackedDownwards(window, "verticalLayout_Installed"));
    QTRY_VERIFY(StackedDownwards(window, "verticalLayout_Available"));
    QTRY_COMPARE(OnScreen(window), Rendered(window));
}

void TestGameList::scrollKept_data()
{
    QTest::addColumn<QString>("area");
    // -1 means not scrolled at all; otherwise it is the index among the section's entries.
    QTest::addColumn<int>("top");        // the game at the top, its place in the section
    QTest::addColumn<int>("offset");     // pixels of it scrolled out of view
    QTest::addColumn<QString>("change"); // what happens on disk before the rebuild

    QTest::newRow("available, nothing changed") << u"scrollArea_2"_qs << 25 << 0 << u"none"_qs;
    QTest::newRow("available, halfway into a game") << u"scrollArea_2"_qs << 12 << 30 << u"none"_qs;
    QTest::newRow("installed, nothing changed") << u"scrollArea"_qs << 5 << 7 << u"none"_qs;
    QTest::newRow("a game above it installed")
        << u"scrollArea_2"_qs << 25 << 11 << u"install above"_qs;
    QTest::newRow("a game above it uninstalled")
        << u"scrollArea"_qs << 5 << 0 << u"uninstall above"_qs;
    QTest::newRow("the top game itself installed: same height")
        << u"scrollArea_2"_qs << 25 << 0 << u"install top"_qs;
    QTest::newRow("not scrolled, the first game installed")
        << u"scrollArea_2"_qs << -1 << 0 << u"install first"_qs;
}

// A rebuild, as after an action on a game far down the list, leaves each
// section scrolled to the game that was at its top.
void TestGameList::scrollKept()
{
    QFETCH(QString, area);
    QFETCH(int, top);
    QFETCH(int, offset);
    QFETCH(QString, change);

    // Every fifth game (0, 5, …, 55) has a marker, giving 12 installed games and 48 available
    // ones.
    const int games = 60;
    auto uuid = [](int i) { return u"g%1"_qs.arg(i, 2, 10, QLatin1Char('0')); };
    auto marker = [&](int i) { return uuid(i) + u"/nick/game.zol"_qs; };
    QList<CatalogueGame> rows;
    for (int i = 0; i < games; ++i) {
        rows.append(Row(uuid(i)));
        if (i % 5 == 0)
            QVERIFY(WriteMarker(marker(i), {uuid(i)}));
    }
    QVERIFY(WriteCatalogue(u"library.db"_qs, rows));
    MainWindow window(&settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Rebuild(window);
    QTRY_COMPARE(OnScreen(window), Rendered(window));

    auto *scrollArea = window.findChild<QScrollArea *>(area);
    // scrollArea holds the installed section and scrollArea_2 the available one.
    const char *section =
        area == u"scrollArea" ? "verticalLayout_Installed" : "verticalLayout_Available";
    const QList<GameEntry *> before = Entries(window, section);
    QVERIFY(top < before.size());
    const QString topUuid = top < 0 ? QString() : before.at(top)->Info().uuid;
    // Scrolling to the entry's y plus the offset puts that game at the top, with offset pixels of
    // it hidden above.
    const int value = top < 0 ? 0 : before.at(top)->y() + offset;
    scrollArea->verticalScrollBar()->setValue(value);
    // Checks that the scroll bar accepted the value, that is, that it lies within the bar's range.
    QCOMPARE(scrollArea->verticalScrollBar()->value(), value);
    // The button pressed keeps the focus through the action; when the rebuild
    // takes it away, Qt moves the focus on and scrolls to wherever it went.
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.isActiveWindow());
    if (top >= 0) {
        auto *button = before.at(top)->findChild<QPushButton *>(u"pushButton"_qs);
        button->setFocus(Qt::MouseFocusReason);
        QVERIFY(button->hasFocus());
    }

    // Takes the number from the uuid, so "g25" gives 25; with no top game the uuid is empty and
    // this gives 0.
    const int topIndex = topUuid.mid(1).toInt();
    if (change == u"install above")
        QVERIFY(WriteMarker(marker(topIndex - 1), {uuid(topIndex - 1)}));
    else if (change == u"uninstall above")
        QVERIFY(QDir(uuid(topIndex - 5)).removeRecursively());
    else if (change == u"install top")
        QVERIFY(WriteMarker(marker(topIndex), {topUuid}));
    else if (change == u"install first")
        QVERIFY(WriteMarker(marker(1), {uuid(1)}));
    window.RebuildGameList();

    int expected = value;
    // When the top game itself moves away, or the view was at 0, the old value must hold
    // unchanged; otherwise the view follows the top game's new position.
    if (change != u"install top" && value != 0) {
        const QList<GameEntry *> after = Entries(window, section);
        const auto found = std::find_if(after.begin(), after.end(), [&](const GameEntry *entry) {
            return entry->Info().uuid == topUuid;
        });
        QVERIFY(found != after.end());
        expected = (*found)->y() + offset;
        QCOMPARE(expected != value, change != u"none"); // the game moved, the view with it
    }
    // Checked right after the rebuild and again once painting has caught up, so a later focus
    // change cannot scroll the view away unnoticed.
    QCOMPARE(scrollArea->verticalScrollBar()->value(), expected);
    QTRY_COMPARE(OnScreen(window), Rendered(window));
    QCOMPARE(scrollArea->verticalScrollBar()->value(), expected);
}

void TestGameList::shownAgainAlone_data()
{
    QTest::addColumn<QString>("section");
    // Entries and lines alternate, so even indexes are entries and odd ones are lines.
    QTest::addColumn<int>("item");      // in the section's layout
    QTest::addColumn<QString>("child"); // object name inside the item, or empty for the item

    QTest::newRow("title of an installed game")
        << u"verticalLayout_Installed"_qs << 0 << u"labelTitle"_qs;
    QTest::newRow("title panel of an available game")
        << u"verticalLayout_Available"_qs << 2 << u"frame"_qs;
    QTest::newRow("whole entry") << u"verticalLayout_Available"_qs << 0 << QString();
    QTest::newRow("line") << u"verticalLayout_Installed"_qs << 1 << QString();
}

// A widget of a section hidden and shown again on its own, while the window is
// shown, is painted again.
void TestGameList::shownAgainAlone()
{
    QFETCH(QString, section);
    QFETCH(int, item);
    QFETCH(QString, child);

    // a and b end up available; i is installed through its marker.
    QVERIFY(WriteCatalogue(u"library.db"_qs, {Row(u"a"_qs), Row(u"b"_qs), Row(u"i"_qs)}));
    QVERIFY(WriteMarker(u"i/nick/game.zol"_qs, {u"i"_qs}));
    MainWindow window(&settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Rebuild(window);
    QTRY_COMPARE(OnScreen(window), Rendered(window));

    QWidget *widget = window.findChild<QVBoxLayout *>(section)->itemAt(item)->widget();
    if (!child.isEmpty())
        widget = widget->findChild<QWidget *>(child);
    QVERIFY(widget);
    const QImage before = OnScreen(window);
    widget->hide();
    QTRY_COMPARE(OnScreen(window), Rendered(window));
    // Hiding must change the screen, which proves the widget was really painted in the grab taken
    // before.
    QVERIFY(OnScreen(window) != before);
    widget->show();
    QTRY_COMPARE(OnScreen(window), Rendered(window));
    // After showing it again, the screen must match the original grab exactly.
    QCOMPARE(OnScreen(window), before);
}

void TestGameList::freshWidgetsLayoutRequests_data()
{
    QTest::addColumn<int>("scopes");    // FreshWidgets made; the second ends before posting
    QTest::addColumn<int>("delivered"); // layout requests of two posted

    QTest::newRow("outside, merged as Qt does") << 0 << 1;
    QTest::newRow("inside, queued as posted") << 1 << 2;
    QTest::newRow("inside, after a nested scope ended") << 2 << 2;
}

// Only while fresh widgets are built does a layout request skip the search for
// one to merge with; after the scope, Qt's merging is back.
void TestGameList::freshWidgetsLayoutRequests()
{
    QFETCH(int, scopes);
    QFETCH(int, delivered);

    QVERIFY(qobject_cast<PortalApplication *>(QCoreApplication::instance()));
    QWidget widget;
    // Delivers pending events first, so only the two layout requests posted below are counted.
    QCoreApplication::sendPostedEvents(); // its polish request
    EventLog log({QEvent::LayoutRequest});
    widget.installEventFilter(&log);
    {
        // std::optional lets each row choose how many scopes exist; the inner one is created and
        // ended before posting, while the outer one stays open.
        std::optional<FreshWidgets> outer;
        std::optional<FreshWidgets> inner;
        if (scopes >= 1)
            outer.emplace();
        if (scopes >= 2) {
            inner.emplace();
            inner.reset();
        }
        // Both requests are posted to the same widget; Qt normally merges a second pending
        // LayoutRequest into the first.
        QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
        QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
    }
    // Delivery happens after the block has closed, so the count reflects how the requests were
    // queued while the scopes were open.
    QCoreApplication::sendPostedEvents(&widget, QEvent::LayoutRequest);
    QCOMPARE(log.count, delivered);

    // Whatever the test row, the scope is over: requests merge again.
    log.count = 0;
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::LayoutRequest));
    QCoreApplication::sendPostedEvents(&widget, QEvent::LayoutRequest);
    QCOMPARE(log.count, 1);
}

// The portal's own application object, so that the list is built as the
// program builds it.
int main(int argc, char **argv)
{
    // PortalApplication is required, since freshWidgetsLayoutRequests checks the application
    // object's type.
    PortalApplication application(argc, argv);
    // Makes Qt assume 96 dpi instead of the system's value, so sizes in pixels do not depend on
    // the screen.
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestGameList test;
    // Records the source folder so that Qt Test can find test data relative to this file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gamelist.moc"
