/*
 * Carries out what a game entry's button and context menu ask for: download or repair through a
 * modal download dialog, launching the game client, opening the game's folder, and uninstalling.
 * The download runs and uninstall end by asking the main window to rebuild the game list, which
 * usually destroys the entry, so nothing of it is used afterwards. Before a repair run, the
 * scripts folder is moved aside; the dialog's outcome then decides whether that copy is dropped or
 * restored.
 */
#include "entry/GameEntry.h"

#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "download/GameDownload.h"
#include "download/GameFolder.h"
#include "entry/ClientLaunch.h"
#include "entry/ScriptsAside.h"
#include "library/MainWindow.h"
#include "library/RemoveDirectory.h"
#include "ui_GameEntry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace {

// None gives an empty string, so a question asked for it has no verb.
QString ModeWord(DownloadMode mode)
{
    switch (mode) {
    case Download:
        return QStringLiteral("Download");
    case Patch:
        return QStringLiteral("Patch");
    case Repair:
        return QStringLiteral("Repair");
    case None:
        break;
    }
    return QString();
}

// Yes or Cancel, Cancel the default. The text holds the catalogue's title,
// which is shown as the text it is: no markup of it draws inside the box.
bool AskYes(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool GameEntry::Confirm(const QString &word)
{
    return AskYes(this, QStringLiteral("Verify ") + word, word + u' ' + info.title + u'?');
}

void GameEntry::RunDownload(DownloadMode mode, bool autoClose, ScriptsAside *aside)
{
    // The QPointer becomes null if the dialog is deleted while exec() runs, so the checks below
    // never reach a freed dialog.
    QPointer<GameDownload> dialog = new GameDownload(info, mode, autoClose, this);
    dialog->setModal(true);
    dialog->exec();
    if (aside) {
        // A dialog that vanished counts as a run that did not end clean, so the old scripts come
        // back.
        if (dialog && dialog->ranClean())
            aside->drop();
        else
            aside->restore();
    }
    // The aside is settled before this point because the rebuild may delete this entry. The aside
    // lives in the caller's frame, not in the entry.
    if (MainWindow *window = FindMainWindow(parent()))
        window->RebuildGameList();
    // The rebuild normally destroyed this entry and the dialog with it. A dialog
    // that survived (no main window, or an entry outside the sections) must not
    // go on downloading in the background.
    delete dialog.data();
}

void GameEntry::StartDownload(DownloadMode mode, bool confirm, bool autoClose)
{
    if (confirm && !Confirm(ModeWord(mode)))
        return;
    RunDownload(mode, autoClose);
}

void LaunchGameClient(const QString &uuid, QWidget *parent)
{
    QString runner;
    // With no main window or no settings, the runner stays an empty string.
    if (const MainWindow *window = FindMainWindow(parent); window && window->settings)
        runner = QFile::decodeName(QByteArray::fromStdString(window->settings->clientRunner));
    const QString reason = StartGameClient(uuid, runner);
    // An empty reason means the client started, and the portal quits at once.
    if (reason.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    const QString text = QStringLiteral("Failed to start game client: ") + GameClientProgram(uuid) +
                         QStringLiteral(": ") + reason;
    LogText(text);
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

QString ShownGameFolder(const GameInfo &info)
{
    const QString relative = info.uuid + u'/' + info.nickname;
    // For uuid "abc" and nickname "game", this first tries <application dir>/abc/game, then
    // abc/game resolved against the working directory.
    QString path = QCoreApplication::applicationDirPath() + u'/' + relative;
    if (!QFileInfo(path).isDir())
        path = QFileInfo(relative).absoluteFilePath();
    return QDir::toNativeSeparators(path);
}

void GameEntry::LaunchGame()
{
    LaunchGameClient(info.uuid, this);
}

void GameEntry::actionDownload_triggered()
{
    if (Confirm(QStringLiteral("Download")))
        RunDownload(Download, false);
}

void GameEntry::actionExplore_triggered()
{
    const QString folder = ShownGameFolder(info);
    const QString failed = QStringLiteral("Failed to show game folder ") + folder;
    // Both failures are only logged; no message box is shown.
    if (!QFileInfo(folder).isDir())
        LogText(failed + QStringLiteral(": it does not exist"));
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        LogText(failed + QStringLiteral(": no program to show folders could be started"));
}

void GameEntry::actionLaunch_triggered()
{
    LaunchGame();
}

void GameEntry::actionRepair_triggered()
{
    if (!Confirm(QStringLiteral("Repair")))
        return;
    // Only inside a folder the portal made (the names are checked there too).
    std::optional<ScriptsAside> aside;
    // Outside a portal-made folder nothing is moved aside, and the repair runs with nothing to
    // restore.
    if (IsPortalGameFolder(info.uuid, info.nickname))
        aside.emplace(info.uuid + u'/' + info.nickname);
    // The optional outlives RunDownload, so the pointer stays valid through the run and its
    // settling.
    RunDownload(Repair, false, aside ? &*aside : nullptr);
}

void GameEntry::actionUninstall_triggered()
{
    if (!AskYes(this, QStringLiteral("Verify Uninstall"),
                QStringLiteral("This will completely remove ") + info.title +
                    QStringLiteral(". Continue Uninstall?")))
        return;
    // The whole uuid folder is removed, not only its nickname subfolder.
    if (IsPortalGameFolder(info.uuid, info.nickname)) {
        RemoveDirectory(info.uuid);
    } else if (QFileInfo::exists(info.uuid)) {
        const QString text = RefusedFolderText(info.uuid);
        LogText(text);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Uninstall"), text, QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // The list is rebuilt whether or not anything was removed.
    if (MainWindow *window = FindMainWindow(parent()))
        window->RebuildGameList();
}

void GameEntry::HandleButton()
{
    // A plain click launches an installed game; otherwise it goes through the confirmed download.
    if (info.installed)
        LaunchGame();
    else
        actionDownload_triggered();
}

void GameEntry::ShowContextMenu(const QPoint &pos)
{
    // `pos` is in the button's own coordinates, as customContextMenuRequested gives it.
    const QPoint global = ui->pushButton->mapToGlobal(pos);
    // The menu has no parent and lives on the stack, so it is gone when this returns.
    QMenu menu;
    if (info.installed) {
        menu.addAction(QStringLiteral("Launch"), this, &GameEntry::actionLaunch_triggered);
        menu.addAction(QStringLiteral("Show in Explorer"), this,
                       &GameEntry::actionExplore_triggered);
        menu.addAction(QStringLiteral("Repair"), this, &GameEntry::actionRepair_triggered);
        menu.addAction(QStringLiteral("Uninstall"), this, &GameEntry::actionUninstall_triggered);
    } else {
        menu.addAction(QStringLiteral("Download"), this, &GameEntry::actionDownload_triggered);
    }
    // The chosen action may rebuild the list and so destroy this entry: nothing
    // of it is touched after exec().
    menu.exec(global);
}
