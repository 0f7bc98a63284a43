/*
 * Drives the game entries of a MainWindow the way a player would, through main button clicks,
 * context menu choices and direct calls. It then checks the questions asked, the download dialog,
 * the files left on disk, the programs started and the errors shown and logged. Before each row,
 * init builds a fresh ServedWorkspace holding a catalogue of one installed and one available game,
 * and cleanup tears it down. A menu or box blocks the call that opens it, so each test first arms
 * timer pollers parented to a local QObject, then triggers the action, and checks the results once
 * the call returns. Entries are looked up again by uuid after every action, and a QPointer to the
 * old entry shows whether the list was rebuilt.
 */
#include "entry/GameEntry.h"

#include "Fixtures.h"
#include "PortalTexts.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "app/PortalSettings.h"
#include "download/GameDownload.h"
#include "download/MarkerAside.h"
#include "entry/ScriptsAside.h"
#include "library/MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Used both as catalogue keys and as folder names under the workspace. Only the installed one gets
// a folder with a marker in init.
const QString installedUuid = QStringLiteral("u-installed");
const QString availableUuid = QStringLiteral("u-available");

// Checks every few milliseconds for a widget that `act` handles; `act`
// returns true once it has dealt with it. Gives up after a while.
void Whenever(QObject *owner, std::function<QWidget *()> find, std::function<bool(QWidget *)> act)
{
    // The timer is parented to `owner`, so destroying the row's local pollers object also kills
    // any check still running. This keeps a lambda from touching captured locals of a finished
    // test.
    auto *timer = new QTimer(owner);
    // Held in a shared_ptr so every copy of the by-value lambda reads the same clock.
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    // Using `owner` as the context object disconnects the lambda when `owner` dies, even if the
    // timer has not been deleted yet.
    QObject::connect(timer, &QTimer::timeout, owner, [=] {
        QWidget *widget = find();
        // Polling stops once `act` reports it handled the widget, or after 20000 ms. The deadline
        // is checked even when `find` returns null, so a box that never appears cannot keep the
        // timer alive.
        if ((widget && act(widget)) || deadline->elapsed() > 20000) {
            timer->stop();
            // The timer is deleted later rather than at once, because this code runs inside that
            // timer's own timeout.
            timer->deleteLater();
        }
    });
    // A 5 ms interval. The timer fires inside whatever nested event loop a menu or modal box runs,
    // which is how these checks can answer boxes that block the caller.
    timer->start(5);
}

// The active modal widget may be any modal, such as the question box or the download dialog. Each
// `act` therefore checks the type and returns false for widgets it does not handle, so several
// WhenModal pollers can share one owner.
void WhenModal(QObject *owner, std::function<bool(QWidget *)> act)
{
    Whenever(
        owner, [] { return QApplication::activeModalWidget(); }, std::move(act));
}

// Answers the next question box with `answer`; Escape when it is NoButton.
// `asked` tells whether it offered exactly Yes and Cancel, Cancel the default.
void AnswerQuestion(QObject *owner, QMessageBox::StandardButton answer, QString *title,
                    QString *text, bool *asked)
{
    // Any other modal, such as a GameDownload dialog, is passed over and the poll goes on.
    WhenModal(owner, [=](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box)
            return false;
        *title = box->windowTitle();
        *text = box->text();
        *asked = box->standardButtons() == (QMessageBox::Yes | QMessageBox::Cancel) &&
                 box->defaultButton() == box->button(QMessageBox::Cancel);
        // NoButton stands for the keyboard path: Escape lets the box choose its own escape button
        // instead of the test clicking one.
        if (answer == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(answer)->click();
        return true;
    });
}

// Picks the menu entry `text` of the next context menu as a user would.
void ChooseFromMenu(QObject *owner, const QString &text)
{
    // Watches the active popup widget rather than the modal one, because a QMenu shown by exec()
    // is a popup.
    Whenever(
        owner, [] { return QApplication::activePopupWidget(); },
        [=](QWidget *widget) {
            auto *menu = qobject_cast<QMenu *>(widget);
            if (!menu)
                return false;
            for (QAction *action : menu->actions()) {
                if (action->text() == text) {
                    // Makes the entry active, then presses Return on the menu, so the action fires
                    // through QMenu's own keyboard handling rather than through a direct
                    // trigger().
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return true;
                }
            }
            // When no entry has that text, the menu is closed and the poll still stops. The action
            // then simply does nothing, and the test's later checks show it.
            menu->close();
            return true;
        });
}

// Receives what QDesktopServices::openUrl hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order. The showInExplorer test expects exactly one.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its method name, the "open" given to setUrlHandler, so it
    // must stay a slot with this signature.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// QTest runs each private slot as a test function, calling init before and cleanup after each data
// row.
class TestEntryActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuEntries_data();
    void menuEntries();
    void confirmations_data();
    void confirmations();
    void downloadInstallsGame();
    void onlyPortalFolders_data();
    void onlyPortalFolders();
    void launch_data();
    void launch();
    void showInExplorer_data();
    void showInExplorer();
    void showInExplorerFails();
    void repairKeepsScripts_data();
    void repairKeepsScripts();
    void cancelledRepairLeavesDownload();

private:
    // Searches the window's children every time it is called, because a rebuild of the list
    // replaces the entry objects.
    GameEntry *Entry(const QString &uuid) const;
    // Finds the entry's button by the object name "pushButton". Its customContextMenuRequested
    // signal is emitted by the tests in place of a right click.
    QPushButton *MainButton(GameEntry *entry) const
    {
        return entry->findChild<QPushButton *>(QStringLiteral("pushButton"));
    }
    QString Local(const QString &relative) const { return workspace->local(relative); }

    // Owns the test server and the settings. The two raw pointers below only alias its members and
    // are cleared in cleanup before it goes.
    std::unique_ptr<ServedWorkspace> workspace;
    TestHttpServer *server = nullptr;
    PortalSettings *settings = nullptr;
    // Built on `settings`, so cleanup destroys it before the workspace that owns them.
    std::unique_ptr<MainWindow> window;
};

void TestEntryActions::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    server = &workspace->server;
    settings = &workspace->settings;

    CatalogueGame installed;
    installed.uuid = installedUuid;
    installed.nickname = QStringLiteral("demo");
    installed.title = QStringLiteral("Demo");
    CatalogueGame available;
    available.uuid = availableUuid;
    available.nickname = QStringLiteral("other");
    available.title = QStringLiteral("Other Game");
    // Two games in the catalogue: "demo", which is installed, and "other", which is only
    // available.
    QVERIFY(WriteCatalogue(Local(QStringLiteral("library.db")), {installed, available}));
    // The installed game gets a marker that lists its uuid, a script and a data file. Later tests
    // look for that script and data file to see whether the game folder survived.
    QVERIFY(WriteMarker(Local(installedUuid + QStringLiteral("/demo/game.zol")), {installedUuid}));
    QVERIFY(WriteFile(Local(installedUuid + QStringLiteral("/demo/scripts/main.lua")), "main"));
    QVERIFY(WriteFile(Local(installedUuid + QStringLiteral("/demo/data.pak")), "data"));

    window = std::make_unique<MainWindow>(settings);
    // The library database is opened before the list is built from it.
    window->OpenLibraryDatabase();
    window->RebuildGameList();
    // Each row starts from one installed and one available entry, so a test's findings do not
    // depend on earlier rows.
    QVERIFY(Entry(installedUuid) && Entry(installedUuid)->Info().installed);
    QVERIFY(Entry(availableUuid) && !Entry(availableUuid)->Info().installed);
}

void TestEntryActions::cleanup()
{
    // The window goes first, because it still refers to the settings inside `workspace`.
    window.reset();
    server = nullptr;
    settings = nullptr;
    workspace.reset();
}

GameEntry *TestEntryActions::Entry(const QString &uuid) const
{
    for (GameEntry *entry : window->findChildren<GameEntry *>()) {
        if (entry->Info().uuid == uuid)
            return entry;
    }
    return nullptr;
}

// Gives each entry's expected menu texts in the order they are shown. An installed game offers
// four actions, an available one only Download.
void TestEntryActions::menuEntries_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("installed") << installedUuid
                               << QStringList{
                                      QStringLiteral("Launch"), QStringLiteral("Show in Explorer"),
                                      QStringLiteral("Repair"), QStringLiteral("Uninstall")};
    QTest::newRow("available") << availableUuid << QStringList{QStringLiteral("Download")};
}

void TestEntryActions::menuEntries()
{
    QFETCH(QString, uuid);
    QFETCH(QStringList, entries);

    QObject pollers; // dies with this row, and its checks with it
    QPointer<GameEntry> entry = Entry(uuid);
    QStringList seen;
    bool plain = true;
    bool parentless = false;
    // Records every menu text and whether any entry has a separator, shortcut or icon. It also
    // records whether the menu has a QObject parent. The menu is then closed without a choice.
    Whenever(
        &pollers, [] { return QApplication::activePopupWidget(); },
        [&](QWidget *widget) {
            auto *menu = qobject_cast<QMenu *>(widget);
            if (!menu)
                return false;
            parentless = menu->parent() == nullptr;
            for (QAction *action : menu->actions()) {
                seen.append(action->text());
                plain = plain && !action->isSeparator() && action->shortcut().isEmpty() &&
                        action->icon().isNull();
            }
            menu->close();
            return true;
        });
    // The point is inside the button, and the menu's exec loop runs the poller that reads and
    // closes it.
    emit MainButton(entry)->customContextMenuRequested(QPoint(4, 4));
    QCOMPARE(seen, entries);
    QVERIFY(plain);
    QVERIFY(parentless);
    QVERIFY(entry); // closing the menu without a choice rebuilds nothing
}

void TestEntryActions::confirmations_data()
{
    QTest::addColumn<QString>("uuid");
    // For "button" the main button is clicked, for "StartDownload" it is called directly, and any
    // other value is the menu entry to choose.
    QTest::addColumn<QString>("how"); // a menu entry, "button" or "StartDownload"
    QTest::addColumn<int>("answer");  // QMessageBox::NoButton: Escape
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dialogRuns");
    QTest::addColumn<bool>("scriptsLeft"); // while the dialog runs
    QTest::addColumn<bool>("gameLeft");

    // Held as plain ints because the column type is int; confirmations turns them back into
    // QMessageBox::StandardButton.
    const int yes = QMessageBox::Yes;
    const int cancel = QMessageBox::Cancel;
    const int escape = QMessageBox::NoButton;
    const QString download = QStringLiteral("Verify Download");
    const QString otherText = QStringLiteral("Download Other Game?");
    // Columns in order: the entry, how the action is started, the answer, the question's title and
    // text, whether the download dialog opens, whether the scripts exist while it is open, and
    // whether the game files remain afterwards.
    QTest::newRow("button download, cancel") << availableUuid << QStringLiteral("button") << cancel
                                             << download << otherText << false << true << true;
    QTest::newRow("button download, escape") << availableUuid << QStringLiteral("button") << escape
                                             << download << otherText << false << true << true;
    QTest::newRow("button download, yes") << availableUuid << QStringLiteral("button") << yes
                                          << download << otherText << true << true << true;
    QTest::newRow("menu download, cancel") << availableUuid << QStringLiteral("Download") << cancel
                                           << download << otherText << false << true << true;
    QTest::newRow("menu download, yes") << availableUuid << QStringLiteral("Download") << yes
                                        << download << otherText << true << true << true;

    const QString repair = QStringLiteral("Verify Repair");
    const QString repairText = QStringLiteral("Repair Demo?");
    QTest::newRow("repair, cancel") << installedUuid << QStringLiteral("Repair") << cancel << repair
                                    << repairText << false << true << true;
    QTest::newRow("repair, escape") << installedUuid << QStringLiteral("Repair") << escape << repair
                                    << repairText << false << true << true;
    // Moved aside for the run; the cancelled run puts them back.
    QTest::newRow("repair, yes") << installedUuid << QStringLiteral("Repair") << yes << repair
                                 << repairText << true << false << true;

    // A confirmed uninstall opens no download dialog and removes both the scripts and the data
    // file.
    const QString uninstall = QStringLiteral("Verify Uninstall");
    const QString uninstallText =
        QStringLiteral("This will completely remove Demo. Continue Uninstall?");
    QTest::newRow("uninstall, cancel") << installedUuid << QStringLiteral("Uninstall") << cancel
                                       << uninstall << uninstallText << false << true << true;
    QTest::newRow("uninstall, escape") << installedUuid << QStringLiteral("Uninstall") << escape
                                       << uninstall << uninstallText << false << true << true;
    QTest::newRow("uninstall, yes") << installedUuid << QStringLiteral("Uninstall") << yes
                                    << uninstall << uninstallText << false << false << false;

    // Only the menu's repair clears the scripts; StartDownload never does.
    QTest::newRow("StartDownload patch, yes")
        << installedUuid << QStringLiteral("StartDownload") << yes << QStringLiteral("Verify Patch")
        << QStringLiteral("Patch Demo?") << true << true << true;
    // Both StartDownload rows ask "Patch" questions for the installed game, unlike the Repair and
    // Download questions the menu asks.
    QTest::newRow("StartDownload patch, cancel")
        << installedUuid << QStringLiteral("StartDownload") << cancel
        << QStringLiteral("Verify Patch") << QStringLiteral("Patch Demo?") << false << true << true;
}

void TestEntryActions::confirmations()
{
    QFETCH(QString, uuid);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, dialogRuns);
    QFETCH(bool, scriptsLeft);
    QFETCH(bool, gameLeft);

    const QString scripts = Local(installedUuid + QStringLiteral("/demo/scripts/main.lua"));
    QObject pollers; // dies with this row, and its checks with it
    QPointer<GameEntry> entry = Entry(uuid);
    QString seenTitle;
    QString seenText;
    bool yesCancelDefaultCancel = false;
    // Armed before the action, because the question box blocks the action call until it is
    // answered.
    AnswerQuestion(&pollers, QMessageBox::StandardButton(answer), &seenTitle, &seenText,
                   &yesCancelDefaultCancel);

    // The download dialog, if it comes, is looked at and closed at once.
    QString dialogTitle;
    bool scriptsAtDialog = true;
    QPointer<QWidget> dialogParent;
    // A second poller on the same owner. The question poller ignores this dialog and this one
    // ignores the question box, so they do not interfere.
    WhenModal(&pollers, [&](QWidget *widget) {
        auto *dialog = qobject_cast<GameDownload *>(widget);
        if (!dialog)
            return false;
        dialogTitle = dialog->windowTitle();
        // A QPointer, so the later check can see whether the dialog's parent widget was destroyed
        // along with the old entry.
        dialogParent = dialog->parentWidget();
        scriptsAtDialog = QFileInfo::exists(scripts);
        // The run may already have ended (nothing to fetch): then only OK is enabled.
        auto *box = dialog->findChild<QDialogButtonBox *>();
        QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
        (cancel->isEnabled() ? cancel : box->button(QDialogButtonBox::Ok))->click();
        return true;
    });

    // Starts the same action in one of three ways, so each row also checks that path's question.
    if (how == u"button")
        QTest::mouseClick(MainButton(entry), Qt::LeftButton);
    else if (how == u"StartDownload")
        entry->StartDownload(Patch, true, false);
    else {
        ChooseFromMenu(&pollers, how);
        emit MainButton(entry)->customContextMenuRequested(QPoint(4, 4));
    }

    // By now the question has been answered, and any dialog has been inspected and closed.
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, text);
    QVERIFY(yesCancelDefaultCancel);
    const QString gameTitle =
        uuid == installedUuid ? QStringLiteral("Demo") : QStringLiteral("Other Game");
    // `dialogTitle` stays empty when no dialog appeared. For example, the "repair, yes" row
    // expects "Downloading Demo".
    QCOMPARE(dialogTitle, dialogRuns ? QStringLiteral("Downloading ") + gameTitle : QString());
    if (dialogRuns) {
        QCOMPARE(scriptsAtDialog, scriptsLeft);
        QVERIFY(!dialogParent); // it went with its entry
    }
    QCOMPARE(QFileInfo::exists(scripts), gameLeft);
    QCOMPARE(QFileInfo::exists(Local(installedUuid + QStringLiteral("/demo/data.pak"))), gameLeft);

    // Every answer but Yes leaves the list alone; Yes rebuilds it.
    const bool rebuilt = answer == QMessageBox::Yes;
    // The old entry's QPointer is null only when the list was rebuilt and that entry deleted.
    QCOMPARE(entry.isNull(), rebuilt);
    // After any answer, including an uninstall, the list still holds an entry for this uuid.
    GameEntry *now = Entry(uuid);
    QVERIFY(now);
    if (how == u"Uninstall" && rebuilt) {
        // Uninstalling removes the whole uuid folder, and the rebuilt entry then offers Download.
        QVERIFY(!QFileInfo::exists(Local(installedUuid)));
        QVERIFY(!now->Info().installed);
        QCOMPARE(MainButton(now)->toolTip(), QStringLiteral("Download Demo"));
    }
}

void TestEntryActions::downloadInstallsGame()
{
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("game.zol"));
    QVERIFY(WriteMarker(marker, {availableUuid}));
    const QByteArray markerBytes = ReadFile(marker);
    const QString manifest = scratch.filePath(QStringLiteral("patch.db"));
    // A manifest that lists only the marker, so this download fetches a single file.
    QVERIFY(WritePatchDb(
        manifest, {{QStringLiteral("game.zol"), Md5Hex(markerBytes), markerBytes.size(), 1}}));
    server->setFile("/other/patch.db", ReadFile(manifest));
    server->setFile("/other/game.zol", markerBytes);

    QPointer<GameEntry> entry = Entry(availableUuid);
    // No poller is armed here, so the test relies on this call finishing with nothing that waits
    // for an answer.
    entry->StartDownload(Download, false, true);

    // The successful download rebuilt the list, replacing the old entry.
    QVERIFY(entry.isNull());
    GameEntry *now = Entry(availableUuid);
    QVERIFY(now);
    QVERIFY(now->Info().installed);
    // The rebuilt entry now offers a launch, and the tooltip shows it.
    QCOMPARE(MainButton(now)->toolTip(), QStringLiteral("Launch Other Game"));
    QCOMPARE(ReadFile(Local(availableUuid + QStringLiteral("/other/game.zol"))), markerBytes);
}

void TestEntryActions::onlyPortalFolders_data()
{
    QTest::addColumn<QString>("uuid");
    // "foreign" puts someone else's file in the folder and "nothing" leaves it absent. "marker",
    // "empty marker" and "manifest" leave the files a portal install or a half-done one would
    // leave.
    QTest::addColumn<QString>("before"); // what stands at the uuid folder
    QTest::addColumn<bool>("used");

    QTest::newRow("someone's folder")
        << QStringLiteral("Documents") << QStringLiteral("foreign") << false;
    QTest::newRow("hidden folder") << QStringLiteral(".ssh") << QStringLiteral("foreign") << false;
    QTest::newRow("plug-in folder")
        << QStringLiteral("plugins") << QStringLiteral("foreign") << false;
    QTest::newRow("plug-in folder, not there yet")
        << QStringLiteral("Plugins") << QStringLiteral("nothing") << false;
    QTest::newRow("new folder") << QStringLiteral("g-new") << QStringLiteral("nothing") << true;
    QTest::newRow("install with its marker")
        << QStringLiteral("g-old") << QStringLiteral("marker") << true;
    QTest::newRow("install with an empty marker")
        << QStringLiteral("g-old") << QStringLiteral("empty marker") << true;
    QTest::newRow("half-done install with its manifest")
        << QStringLiteral("g-old") << QStringLiteral("manifest") << true;
}

void TestEntryActions::onlyPortalFolders()
{
    QFETCH(QString, uuid);
    QFETCH(QString, before);
    QFETCH(bool, used);

    // The expected text, checked in the dialog's lines, in the warning box and in the log.
    const QString refusal = QStringLiteral("Refusing to use folder ") + uuid +
                            QStringLiteral(": it was not made by the portal");
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("game.zol"));
    QVERIFY(WriteMarker(marker, {uuid}));
    const QByteArray markerBytes = ReadFile(marker);
    const QByteArray data = "game data\n";
    const QString manifest = scratch.filePath(QStringLiteral("patch.db"));
    QVERIFY(WritePatchDb(manifest,
                         {{QStringLiteral("game.zol"), Md5Hex(markerBytes), markerBytes.size(), 1},
                          {QStringLiteral("data.txt"), Md5Hex(data), data.size(), 1}}));
    server->setFile("/nick/patch.db", ReadFile(manifest));
    server->setFile("/nick/game.zol", markerBytes);
    server->setFile("/nick/data.txt", data);

    // The folder that would be used is named after the uuid, so a uuid such as ".ssh" or
    // "Documents" points at a folder the player may own.
    const QString folder = Local(uuid);
    if (before == u"foreign")
        QVERIFY(WriteFile(folder + QStringLiteral("/authorized_keys"), "the player's own\n"));
    else if (before == u"marker")
        QVERIFY(WriteMarker(folder + QStringLiteral("/nick/game.zol"), {uuid}));
    else if (before == u"empty marker")
        QVERIFY(WriteFile(folder + QStringLiteral("/nick/game.zol"), QByteArray()));
    else if (before == u"manifest")
        QVERIFY(WriteFile(folder + QStringLiteral("/nick/patch.db"), ReadFile(manifest)));
    // A snapshot of the folder taken before the action, so a refusal can be shown to change
    // nothing.
    const QMap<QString, QByteArray> was = TreeFiles(folder);

    // Every box is answered: questions with Yes, a refusal with OK, and the
    // download dialog is closed once its run has ended.
    QObject pollers;
    QStringList lines;
    QString warning;
    // Always returns false, so this one poller goes on answering every box and dialog of the test
    // until the pollers object dies at the end of the function or 20 s pass.
    Whenever(
        &pollers, [] { return QApplication::activeModalWidget(); },
        [&](QWidget *widget) {
            if (auto *dialog = qobject_cast<GameDownload *>(widget)) {
                QPushButton *ok =
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                // The dialog's lines are read only once OK is enabled, when the run has ended, and
                // each ended dialog is then closed.
                if (ok->isEnabled()) {
                    auto *list = dialog->findChild<QListWidget *>();
                    for (int i = 0; i < list->count(); ++i)
                        lines.append(list->item(i)->text());
                    ok->click();
                }
            } else if (auto *box = qobject_cast<QMessageBox *>(widget)) {
                // A refusal box has the Warning icon and only OK. Any other box is taken as a
                // question and answered Yes.
                if (box->icon() == QMessageBox::Warning) {
                    warning = box->text();
                    box->button(QMessageBox::Ok)->click();
                } else {
                    box->button(QMessageBox::Yes)->click();
                }
            }
            return false;
        });

    GameInfo info;
    info.uuid = uuid;
    info.nickname = QStringLiteral("nick");
    info.title = QStringLiteral("Game");
    // Not in a section, so it outlives the rebuilds that end each action.
    auto *entry = new GameEntry(info, QStringLiteral("Download"), window.get());
    // Counts how often the refusal appears in the log file, which shows how many actions were
    // refused.
    const auto logLines = [&] {
        return QString::fromUtf8(ReadFile(workspace->logPath())).count(refusal);
    };

    // In every row the first action is a Download of a game the list does not know to be
    // installed.
    entry->StartDownload(Download, false, false);
    if (used) {
        QCOMPARE(ReadFile(folder + QStringLiteral("/nick/data.txt")), data);
        QCOMPARE(ReadFile(folder + QStringLiteral("/nick/game.zol")), markerBytes);
        QVERIFY(!lines.contains(refusal));

        // Repaired from a broken file, then uninstalled: all of it goes.
        QVERIFY(WriteFile(folder + QStringLiteral("/nick/data.txt"), "broken"));
        lines.clear();
        entry->StartDownload(Repair, false, false);
        QCOMPARE(ReadFile(folder + QStringLiteral("/nick/data.txt")), data);
        QVERIFY2(lines.contains(QStringLiteral("Verified nick/game.zol")),
                 qPrintable(lines.join(u'|')));
        // Calls the uninstall slot directly by name, without a menu. Its question is answered Yes
        // by the poller.
        QVERIFY(QMetaObject::invokeMethod(entry, "actionUninstall_triggered"));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(warning.isEmpty());
        QCOMPARE(logLines(), 0);
    } else {
        // When refused, the run still ends normally, with "Download finished." as its last line.
        QVERIFY2(lines.contains(refusal), qPrintable(lines.join(u'|')));
        QCOMPARE(lines.last(), QStringLiteral("Download finished."));
        QCOMPARE(logLines(), 1);
        // No request reached the server, not even for the manifest.
        QVERIFY(server->requestedPaths().isEmpty());
        QCOMPARE(TreeFiles(folder), was);
        // Nothing is created either: an absent folder stays absent.
        QCOMPARE(QFileInfo::exists(folder), before != u"nothing");

        // Uninstalling a refused folder also leaves it byte for byte as it was.
        QVERIFY(QMetaObject::invokeMethod(entry, "actionUninstall_triggered"));
        QCOMPARE(TreeFiles(folder), was);
        QCOMPARE(QFileInfo::exists(folder), before != u"nothing");
        // Said where the player looks, unless there was nothing to remove.
        QCOMPARE(warning, before == u"nothing" ? QString() : refusal);
        QCOMPARE(logLines(), before == u"nothing" ? 1 : 2);
    }
    delete entry;
}

void TestEntryActions::launch_data()
{
    // "button" clicks the main button, "LaunchGame" calls it directly, and any other value is the
    // menu entry to choose.
    QTest::addColumn<QString>("how");    // "button", a menu entry or "LaunchGame"
    QTest::addColumn<QString>("client"); // "script", "windows" (begins with MZ) or "none"
    QTest::addColumn<QString>("runner"); // [client] runner=, BIN for the fake programs' folder
    QTest::addColumn<bool>("wine");      // a wine on PATH
    // What ran, one word a line: its name, then its arguments with CLIENT for
    // the client's absolute path; or the reason after "<client>: " in the error.
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<QString>("reason");

    const QString windows = QStringLiteral("windows");
    const QStringList direct = {QStringLiteral("zol_client.exe")};
    const QStringList throughWine = {QStringLiteral("wine"), QStringLiteral("CLIENT")};
    // The portal's own reason, recognised in launch() by its closing parenthesis.
    const QString needsWine =
        QStringLiteral("a Windows program needs Wine (install wine, or set [client] runner= in "
                       "zol_portal.ini)");
    // A script client runs by itself, so only its own name shows up in the report. Replacing BIN
    // with the temporary folder's path happens in launch().
    QTest::newRow("script, main button")
        << u"button"_qs << u"script"_qs << QString() << true << direct << QString();
    QTest::newRow("script, menu") << u"Launch"_qs << u"script"_qs << QString() << false << direct
                                  << QString();
    QTest::newRow("script, runner set")
        << u"LaunchGame"_qs << u"script"_qs << u"BIN/runner"_qs << true << direct << QString();
    QTest::newRow("Windows program, wine on PATH")
        << u"button"_qs << windows << QString() << true << throughWine << QString();
    QTest::newRow("Windows program, menu")
        << u"Launch"_qs << windows << QString() << true << throughWine << QString();
    // The extra spaces must not become empty arguments: the expected words are "runner",
    // "--prefix" and "/games/p", then the client's path.
    QTest::newRow("Windows program, runner with arguments")
        << u"LaunchGame"_qs << windows << u"  BIN/runner --prefix   /games/p "_qs << true
        << QStringList{u"runner"_qs, u"--prefix"_qs, u"/games/p"_qs, u"CLIENT"_qs} << QString();
    // With no folder in the runner setting, it is found through PATH, which launch() points at the
    // fake programs' folder.
    QTest::newRow("Windows program, runner found on PATH")
        << u"LaunchGame"_qs << windows << u"runner -v"_qs << false
        << QStringList{u"runner"_qs, u"-v"_qs, u"CLIENT"_qs} << QString();
    QTest::newRow("Windows program, no wine")
        << u"button"_qs << windows << QString() << false << QStringList() << needsWine;
    // Only the start of the reason is fixed. The system's own text follows it in the error.
    QTest::newRow("Windows program, runner missing")
        << u"LaunchGame"_qs << windows << u"BIN/missing --x"_qs << true << QStringList()
        << u"BIN/missing: "_qs;
    // No client file at all. The reason is empty, so only the message start and a longer system
    // text are checked.
    QTest::newRow("no client") << u"LaunchGame"_qs << u"none"_qs << QString() << true
                               << QStringList() << QString();
    QTest::newRow("no client, main button")
        << u"button"_qs << u"none"_qs << QString() << false << QStringList() << QString();
}

void TestEntryActions::launch()
{
    QFETCH(QString, how);
    QFETCH(QString, client);
    QFETCH(QString, runner);
    QFETCH(bool, wine);
    QFETCH(QStringList, ran);
    QFETCH(QString, reason);

    // Each program notes its name, working folder and arguments, a line each.
    const QByteArray recorder = "#!/bin/sh\necho \"${0##*/}\" > launched.txt\n"
                                "pwd -P >> launched.txt\necho \"$#\" >> launched.txt\n"
                                "for a in \"$@\"; do echo \"$a\" >> launched.txt; done\n";
    // Holds the fake "runner" and, when the row wants it, "wine".
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QVERIFY(WriteFile(bin.filePath(QStringLiteral("runner")), recorder));
    if (wine)
        QVERIFY(WriteFile(bin.filePath(QStringLiteral("wine")), recorder));
    // The fake programs must be executable, or they cannot stand in for real ones.
    for (const QString &name : QDir(bin.path()).entryList(QDir::Files))
        QVERIFY(QFile::setPermissions(bin.filePath(name), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // PATH then holds only the fake programs' folder, so a real wine on the machine is never
    // found. It is restored after the event loop ends.
    qputenv("PATH", QFile::encodeName(bin.path()));
    // QString::replace changes `runner` itself, so the later replacement in `reason` works on a
    // separate string.
    settings->clientRunner = QFile::encodeName(runner.replace(u"BIN"_qs, bin.path())).toStdString();

    // The client goes in the uuid folder, one level above the game folder "demo".
    const QString program = Local(installedUuid + QStringLiteral("/zol_client.exe"));
    // Found there only when the program's working folder was the uuid folder.
    const QString report = Local(installedUuid + QStringLiteral("/launched.txt"));
    // Written like a downloaded file: no execute bit.
    if (client == u"script")
        QVERIFY(WriteFile(program, recorder));
    else if (client == u"windows")
        QVERIFY(WriteFile(program, QByteArray("MZ\x90\x00\x03", 5) + Noise(300)));

    QObject pollers;
    QPointer<GameEntry> entry = Entry(installedUuid);
    bool quitSent = false;
    // Notes a QEvent::Quit sent to the application, showing the portal asked to quit after
    // starting the client. Returning false still lets the event through, so the exec below ends.
    struct QuitSpy : QObject
    {
        bool *seen;
        explicit QuitSpy(bool *seen) : seen(seen) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Quit)
                *seen = true;
            return false;
        }
    } spy(&quitSent);
    qApp->installEventFilter(&spy);
    QStringList errors; // "title: text" of each critical box, closed with OK
    // Only Critical boxes count as errors. Other modals are passed over.
    WhenModal(&pollers, [&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || box->icon() != QMessageBox::Critical)
            return false;
        errors.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        box->button(QMessageBox::Ok)->click();
        return true;
    });

    // quit() only ends a running QCoreApplication::exec(), so act inside one;
    // when nothing quit, leave it with a code of our own.
    QTimer::singleShot(0, this, [&] {
        // The action runs inside the exec started below, so a quit() it posts can end that loop.
        if (how == u"button") {
            QTest::mouseClick(MainButton(entry), Qt::LeftButton);
        } else if (how == u"LaunchGame") {
            entry->LaunchGame();
        } else {
            ChooseFromMenu(&pollers, how);
            emit MainButton(entry)->customContextMenuRequested(QPoint(4, 4));
        }
        // If the action posted no quit, exit(7) ends the loop anyway, and the test can tell the
        // two cases apart by the code.
        if (!quitSent)
            QCoreApplication::exit(7);
    });
    // Returns 0 when the portal quit the loop, or 7 from the fallback above.
    const int code = QCoreApplication::exec();
    qApp->removeEventFilter(&spy);
    // Restores PATH before any check can end the test early.
    qputenv("PATH", path);

    QVERIFY(entry); // launching rebuilds nothing
    const QString absolute = QFileInfo(program).absoluteFilePath();
    if (ran.isEmpty()) {
        // A failed start must not quit the application.
        QCOMPARE(code, 7);
        QVERIFY(!quitSent);
        // The player is told why, once, and so is the log.
        const QString start = QStringLiteral("Failed to start game client: ") + absolute +
                              QStringLiteral(": ") + reason.replace(u"BIN"_qs, bin.path());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Error: ") + start),
                 qPrintable(errors.first()));
        if (reason.endsWith(u')')) // the portal's own reason, else one of the system's
            QCOMPARE(errors.first(), QStringLiteral("Error: ") + start);
        else
            QVERIFY2(errors.first().size() > start.size() + 7, qPrintable(errors.first()));
        // mid(7) drops the "Error: " prefix. The log must hold that same message once and nothing
        // else.
        QCOMPARE(LogMessages(workspace->logPath()), QByteArrayList{errors.first().mid(7).toUtf8()});
        QVERIFY(!QApplication::activeModalWidget());
        // No report means none of the fake programs ran.
        QVERIFY(!QFile::exists(report));
        return;
    }
    QCOMPARE(errors, QStringList());
    QCOMPARE(code, 0);
    QVERIFY(quitSent);
    // Name, working folder, argument count, arguments.
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(report).count('\n') >= ran.size() + 2, 10000);
    // For "wine" with CLIENT this reads "wine", the canonical uuid folder, "1", then the absolute
    // client path.
    QStringList expected = {ran.first(), QDir(Local(installedUuid)).canonicalPath(),
                            QString::number(ran.size() - 1)};
    for (const QString &argument : ran.mid(1))
        expected.append(argument == u"CLIENT" ? absolute : argument);
    QCOMPARE(QString::fromUtf8(ReadFile(report)), expected.join(u'\n') + u'\n');
    // The client was written without an execute bit, so the portal must have added one before
    // running the script directly.
    if (client == u"script")
        QVERIFY(QFile::permissions(program) & QFileDevice::ExeOwner);
}

void TestEntryActions::showInExplorer_data()
{
    QTest::addColumn<bool>("underProgram"); // the game folder exists under the program's folder
    QTest::newRow("under the program's folder") << true;
    // Downloads go below the working directory: that is where the game is.
    QTest::newRow("only under the working directory") << false;
}

void TestEntryActions::showInExplorer()
{
    QFETCH(bool, underProgram);
    // The two rows can differ only if the program's folder and the working directory are different
    // places.
    QVERIFY(QCoreApplication::applicationDirPath() != QDir::currentPath());
    const QString programCopy =
        QCoreApplication::applicationDirPath() + QStringLiteral("/u-installed/demo");
    const QString programUuid =
        QCoreApplication::applicationDirPath() + QStringLiteral("/u-installed");
    // Nothing stands there beforehand, so the guard below removes only what this test made.
    QVERIFY(!QFileInfo::exists(programUuid));
    if (underProgram)
        QVERIFY(QDir().mkpath(programCopy));
    const auto removeCopy = qScopeGuard([&] { QDir(programUuid).removeRecursively(); });

    UrlCatcher catcher;
    // Every file: URL now goes to `catcher` instead of to the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QObject pollers;
    QPointer<GameEntry> entry = Entry(installedUuid);
    ChooseFromMenu(&pollers, QStringLiteral("Show in Explorer"));
    emit MainButton(entry)->customContextMenuRequested(QPoint(4, 4));
    // Unset before the checks, so a failing compare still leaves the handler removed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.urls.size(), 1);
    // When a copy under the program's folder exists, that one is shown. Otherwise the game under
    // the working directory is.
    QCOMPARE(catcher.urls.front().toLocalFile(),
             underProgram ? programCopy : Local(QStringLiteral("u-installed/demo")));
    QVERIFY(entry);
}

void TestEntryActions::showInExplorerFails()
{
    // No handler and no desktop on the offscreen platform: nothing can show it.
    QObject pollers;
    ChooseFromMenu(&pollers, QStringLiteral("Show in Explorer"));
    emit MainButton(Entry(installedUuid))->customContextMenuRequested(QPoint(4, 4));
    const QString shown = Local(QStringLiteral("u-installed/demo"));
    // The folder appears in native separators in the logged message.
    QVERIFY(QString::fromUtf8(ReadFile(workspace->logPath()))
                .contains(QStringLiteral("Failed to show game folder ") +
                          QDir::toNativeSeparators(shown) +
                          QStringLiteral(": no program to show folders could be started")));

    // With the game folder gone, a second attempt must log a different reason.
    QVERIFY(QDir(shown).removeRecursively());
    ChooseFromMenu(&pollers, QStringLiteral("Show in Explorer"));
    emit MainButton(Entry(installedUuid))->customContextMenuRequested(QPoint(4, 4));
    QVERIFY(QString::fromUtf8(ReadFile(workspace->logPath()))
                .contains(QDir::toNativeSeparators(shown) + QStringLiteral(": it does not exist")));
}

void TestEntryActions::repairKeepsScripts_data()
{
    // "clean" lets the repair finish, "server down" answers nothing, and "cancelled" stalls the
    // script so the run is cancelled in flight.
    QTest::addColumn<QString>("run"); // "clean", "server down" or "cancelled"
    QTest::newRow("clean run") << QStringLiteral("clean");
    QTest::newRow("server down") << QStringLiteral("server down");
    QTest::newRow("cancelled") << QStringLiteral("cancelled");
}

void TestEntryActions::repairKeepsScripts()
{
    QFETCH(QString, run);
    const QString game = Local(installedUuid + QStringLiteral("/demo"));
    // A script the manifest does not list, so a clean repair must drop it.
    QVERIFY(WriteFile(game + QStringLiteral("/scripts/old.lua"), "stale"));
    const QMap<QString, QByteArray> before = TreeFiles(game);

    // The server's game: fresh scripts, the same data and marker.
    const QByteArray fresh = "fresh";
    QTemporaryDir scratch;
    const QString manifest = scratch.filePath(QStringLiteral("patch.db"));
    const QByteArray marker = ReadFile(game + QStringLiteral("/game.zol"));
    // The sizes 5 and 4 match "fresh" and "data". Only the script differs from what is on disk, so
    // it is the one file a repair must fetch.
    QVERIFY(WritePatchDb(manifest, {{QStringLiteral("scripts/main.lua"), Md5Hex(fresh), 5},
                                    {QStringLiteral("data.pak"), Md5Hex("data"), 4},
                                    {QStringLiteral("game.zol"), Md5Hex(marker), marker.size()}}));
    server->setFile("/demo/patch.db", ReadFile(manifest));
    server->setFile("/demo/scripts/main.lua", fresh);
    if (run == u"server down")
        server->close();
    if (run == u"cancelled") {
        // The run waits for the script, so Cancel meets it in flight.
        TestHttpResponse stalled;
        stalled.body = fresh;
        // Sends headers and then holds the body back, keeping the run waiting on the script.
        stalled.stallAfterHeaders = true;
        server->setResponse("/demo/scripts/main.lua", stalled);
    }

    QObject pollers;
    QString title;
    QString text;
    bool asked = false;
    AnswerQuestion(&pollers, QMessageBox::Yes, &title, &text, &asked);
    // Starts true, so the check that it turned false also shows the dialog was seen.
    bool scriptsDuringRun = true;
    bool seen = false;
    WhenModal(&pollers, [&](QWidget *widget) {
        auto *dialog = qobject_cast<GameDownload *>(widget);
        if (!dialog)
            return false;
        // At the first sight of the dialog, before the run fetched any script.
        if (!seen)
            scriptsDuringRun = QFileInfo::exists(game + QStringLiteral("/scripts/old.lua"));
        seen = true;
        auto *box = dialog->findChild<QDialogButtonBox *>();
        if (run == u"cancelled") {
            // The manifest is the first request and the script the second. Cancel only once both
            // have been asked for.
            if (server->requestedPaths().size() < 2)
                return false; // not yet waiting for the script
            box->button(QDialogButtonBox::Cancel)->click();
            return true;
        }
        if (!box->button(QDialogButtonBox::Ok)->isEnabled())
            return false; // not ended yet
        box->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    ChooseFromMenu(&pollers, QStringLiteral("Repair"));
    emit MainButton(Entry(installedUuid))->customContextMenuRequested(QPoint(4, 4));

    QCOMPARE(title, QStringLiteral("Verify Repair"));
    // The old scripts were moved out of the game folder while the run went on.
    QVERIFY(!scriptsDuringRun);
    // In every row the scripts' aside folder is gone once the run has ended.
    QVERIFY(!QFileInfo::exists(game + u'/' + ScriptsAside::asideName()));
    QVERIFY(Entry(installedUuid)->Info().installed);
    QMap<QString, QByteArray> after = TreeFiles(game);
    if (run == u"clean") {
        // A clean repair drops the stale script, adds the fresh one and keeps the manifest in the
        // game folder. Everything else stays the same.
        QMap<QString, QByteArray> expected = before;
        expected.remove(QStringLiteral("scripts/old.lua"));
        expected[QStringLiteral("scripts/main.lua")] = fresh;
        expected[QStringLiteral("patch.db")] = ReadFile(manifest);
        QCOMPARE(after, expected);
    } else {
        // The cancelled run got as far as the manifest.
        if (run == u"cancelled")
            QCOMPARE(after.take(QStringLiteral("patch.db")), ReadFile(manifest));
        QCOMPARE(after, before); // byte for byte
    }
}

void TestEntryActions::cancelledRepairLeavesDownload()
{
    const QString game = Local(installedUuid + QStringLiteral("/demo"));
    // The damaged file makes the repair fetch data.pak, which is where it will be stopped.
    QVERIFY(WriteFile(game + QStringLiteral("/data.pak"), "damaged"));
    const QByteArray marker = ReadFile(game + QStringLiteral("/game.zol"));
    const QMap<QString, QByteArray> before = TreeFiles(game);

    // The repair fetches the script, then waits for data.pak and is cancelled.
    const QByteArray fresh = "fresh";
    QTemporaryDir scratch;
    const QString manifestPath = scratch.filePath(QStringLiteral("patch.db"));
    QVERIFY(
        WritePatchDb(manifestPath, {{QStringLiteral("scripts/main.lua"), Md5Hex(fresh), 5},
                                    {QStringLiteral("data.pak"), Md5Hex("data"), 4},
                                    {QStringLiteral("game.zol"), Md5Hex(marker), marker.size()}}));
    const QByteArray manifest = ReadFile(manifestPath);
    // Puts the server back to four plain files, with no stalled response, so the second run can
    // finish.
    const auto serve = [&] {
        server->clear();
        server->setFile("/demo/patch.db", manifest);
        server->setFile("/demo/scripts/main.lua", fresh);
        server->setFile("/demo/data.pak", "data");
        server->setFile("/demo/game.zol", marker);
    };
    serve();
    TestHttpResponse stalled;
    stalled.body = "data";
    stalled.stallAfterHeaders = true;
    // Stalls only data.pak, after the script has been fetched.
    server->setResponse("/demo/data.pak", stalled);

    QObject pollers;
    QString title;
    QString text;
    bool asked = false;
    AnswerQuestion(&pollers, QMessageBox::Yes, &title, &text, &asked);
    WhenModal(&pollers, [&](QWidget *widget) {
        auto *dialog = qobject_cast<GameDownload *>(widget);
        // Cancels only once data.pak has been asked for, so the run is waiting on it.
        if (!dialog || !server->requestedPaths().contains("/demo/data.pak"))
            return false;
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        return true;
    });
    ChooseFromMenu(&pollers, QStringLiteral("Repair"));
    emit MainButton(Entry(installedUuid))->customContextMenuRequested(QPoint(4, 4));

    QCOMPARE(title, QStringLiteral("Verify Repair"));
    // The game is under "Download": the old scripts are back, every other file
    // is kept, and so is the marker, aside.
    QVERIFY(!Entry(installedUuid)->Info().installed);
    QMap<QString, QByteArray> expected = before;
    // The marker now sits under MarkerAside::asideName() instead of game.zol, and the manifest is
    // kept. The other files, scripts included, are as they were before.
    expected.remove(QStringLiteral("game.zol"));
    expected.insert(MarkerAside::asideName(), marker);
    expected.insert(QStringLiteral("patch.db"), manifest);
    QCOMPARE(TreeFiles(game), expected);

    // Its Download fetches what is not whole yet, and verifies the marker.
    serve();
    // A separate owner for the second run's pollers, so they are kept apart from the first run's.
    QObject nextPollers;
    AnswerQuestion(&nextPollers, QMessageBox::Yes, &title, &text, &asked);
    WhenModal(&nextPollers, [&](QWidget *widget) {
        auto *dialog = qobject_cast<GameDownload *>(widget);
        if (!dialog)
            return false;
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        if (!ok->isEnabled())
            return false;
        ok->click();
        return true;
    });
    // The main button now starts the Download the entry offers.
    QTest::mouseClick(MainButton(Entry(installedUuid)), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Verify Download"));
    // game.zol is never requested: the marker kept aside is verified and put back instead of being
    // fetched.
    QCOMPARE(server->requestedPaths(),
             (QByteArrayList{"/demo/patch.db", "/demo/scripts/main.lua", "/demo/data.pak"}));
    QVERIFY(Entry(installedUuid)->Info().installed);
    // The finished tree has the marker back at game.zol as it was before, the fresh script, the
    // whole data.pak and the manifest.
    expected = before;
    expected.insert(QStringLiteral("scripts/main.lua"), fresh);
    expected.insert(QStringLiteral("data.pak"), "data");
    expected.insert(QStringLiteral("patch.db"), manifest);
    QCOMPARE(TreeFiles(game), expected);
}

QTEST_MAIN(TestEntryActions)
#include "tst_entryactions.moc"
