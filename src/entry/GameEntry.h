#pragma once

#include "app/DownloadMode.h"
#include "library/GameInfo.h"

#include <QWidget>

namespace Ui {
class GameEntry;
}
class ScriptsAside;

// One game in a section: an icon button and a title panel.
class GameEntry : public QWidget
{
    Q_OBJECT

public:
    GameEntry(const GameInfo &info, const QString &actionWord, QWidget *parent);
    ~GameEntry() override;

    const GameInfo &Info() const { return info; }

    // Optionally asks, runs the download dialog, then rebuilds the game list
    // (which deletes this entry: nothing of it may be used afterwards).
    void StartDownload(DownloadMode mode, bool confirm, bool autoClose);
    // Starts the game client and quits the portal when that worked; a failed
    // start is logged and shown, and the portal stays open.
    void LaunchGame();

private slots:
    void actionDownload_triggered();
    void actionExplore_triggered();
    void actionLaunch_triggered();
    void actionRepair_triggered();
    void actionUninstall_triggered();
    void HandleButton();
    void ShowContextMenu(const QPoint &pos);

private:
    bool Confirm(const QString &word);
    // `aside`, when given, is settled by how the run ended before the rebuild.
    void RunDownload(DownloadMode mode, bool autoClose, ScriptsAside *aside = nullptr);

    Ui::GameEntry *ui;
    GameInfo info;
};

// What LaunchGame does, for a game known by its uuid alone; `parent` holds the
// message box that reports a failed start, and its main window the runner setting.
void LaunchGameClient(const QString &uuid, QWidget *parent);

// The folder Show in Explorer opens: the game's folder under the program's own
// directory when there is one, else where downloads really put it, under the
// working directory. Absolute, with native separators.
QString ShownGameFolder(const GameInfo &info);
