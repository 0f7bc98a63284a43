#pragma once

#include "library/GameInfo.h"
#include "trust/TrustedFile.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

class CatalogueReceiver;
class GameEntry;
class QFileInfo;
class QLayout;
class QVBoxLayout;
class SignatureFetch;
struct PortalSettings;

namespace Ui {
class MainWindow;
}

// The portal's only top-level window: the "Installed" and "Download" sections.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(PortalSettings *settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sends the catalogue request; the arguments are not used.
    void Initialize(int argc, char **argv);
    // Empties and refills both sections from the catalogue and the disk.
    void RebuildGameList();
    void AddGameEntry(const GameInfo &info, const QString &actionWord, QVBoxLayout *layout);
    // Deletes every item of the layout at once, nested layouts included.
    static void ClearLayout(QLayout *layout);

    void OpenLibraryDatabase();
    void OpenDatabase(const QFileInfo &file, const QString &connectionName);

private slots:
    void slotError(QNetworkReply::NetworkError eError);
    void slotFinished();
    void slotReadyRead();
    void slotSignatureFetched(const QByteArray &text);
    void actionReload_triggered();

private:
    // Sends the catalogue request, unless one is in flight.
    void RequestCatalogue();
    // `verified`: the catalogue on disk was checked against its signature just now.
    void ShowCatalogue(bool verified = false);
    // The title's note ("(offline)", "(unverified)"), or none.
    void MarkTitle(const char *note);
    void FillSections();
    void AddFirstStartHint();
    void RunCommandLineAction();

    Ui::MainWindow *ui;
    QNetworkAccessManager networkManager;
    CatalogueReceiver *downloadBuffer; // the catalogue as it arrives
    QNetworkReply *reply;
    QList<GameEntry *> entries;
    PinnedKeys trust;
    std::unique_ptr<SignatureFetch> signatureFetch; // library.db.minisig in flight

public:
    // Read by the download dialog through FindMainWindow.
    PortalSettings *settings;

private:
    // The command-line action runs once per program run.
    bool commandLineActionDone = false;
    bool missingUuidLogged = false;
    bool titleMarked = false; // the title carries a note about the list
    QString catalogueFailure; // why the last catalogue request failed, in words
};

// The first object from `object` up through its parents that is a MainWindow.
MainWindow *FindMainWindow(QObject *object);
// Closes and removes every database connection.
void CloseAllDatabases();
