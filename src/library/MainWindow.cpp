#include "library/MainWindow.h"

#include "app/PortalApplication.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "app/Startup.h"
#include "download/FailureLines.h"
#include "download/PathRules.h"
#include "entry/GameEntry.h"
#include "library/Catalogue.h"
#include "library/CatalogueReceiver.h"
#include "library/DownloadedDatabase.h"
#include "library/FailureWords.h"
#include "library/FirstStartHint.h"
#include "library/PortalRequest.h"
#include "library/ScrollPlace.h"
#include "library/SectionRepaint.h"
#include "trust/SignatureFetch.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QStringList>
#include <QVBoxLayout>

#include <iostream>

namespace {

const QString libraryFile = QStringLiteral("library.db");
const QString libraryConnection = QStringLiteral("GAME_LIBRARY");

} // namespace

MainWindow::MainWindow(PortalSettings *settings, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), downloadBuffer(nullptr), reply(nullptr),
      trust(settings ? ReadPinnedKeys(settings->publicKey) : PinnedKeys()), settings(settings)
{
    ui->setupUi(this);
    ui->verticalLayout->setEnabled(false);
    // F5, and the window's context menu, fetch the catalogue again: a first
    // start or a server that was down needs no restart.
    auto *reload = new QAction(QStringLiteral("Reload"), this);
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(reload);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(reload, &QAction::triggered, this, &MainWindow::actionReload_triggered);
    qApp->installEventFilter(
        new SectionRepaint({ui->scrollAreaWidgetContents, ui->scrollAreaWidgetContents_2}, this));
}

MainWindow::~MainWindow()
{
    signatureFetch.reset();
    if (reply) {
        // Nothing may reach the slots once the receiver is gone.
        reply->disconnect(this);
        delete reply;
    }
    // What arrived of an unfinished catalogue goes with it.
    delete downloadBuffer;
    delete ui;
    CloseAllDatabases();
}

void MainWindow::Initialize(int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    std::cout << "Using Qt version" << qVersion() << "\n" << std::flush;
    for (const QString &word : std::as_const(trust.rejected))
        LogText(QStringLiteral("Ignored public key that is not a minisign key: ") +
                VisibleName(word));
    RequestCatalogue();
}

void MainWindow::actionReload_triggered()
{
    RequestCatalogue();
}

void MainWindow::RequestCatalogue()
{
    if (reply || signatureFetch || !settings)
        return;
    // Each request has a receiver of its own; with pinned keys the body waits
    // beside the catalogue for its signature.
    delete downloadBuffer;
    downloadBuffer =
        new CatalogueReceiver(trust.pinned ? UnverifiedPath(libraryFile) : libraryFile);
    const QString base =
        QString::fromLatin1(settings->webUrl.data(), qsizetype(settings->webUrl.size()));
    reply = networkManager.get(
        MakePortalRequest(base + QStringLiteral("/library.db"), settings->webPort));
    CatalogueReceiver::LimitBuffer(reply);
    connect(reply, &QNetworkReply::readyRead, this, &MainWindow::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &MainWindow::slotError);
    connect(reply, &QNetworkReply::finished, this, &MainWindow::slotFinished);
}

void MainWindow::slotReadyRead()
{
    if (reply)
        downloadBuffer->take(reply);
}

void MainWindow::slotError(QNetworkReply::NetworkError eError)
{
    LogText(QStringLiteral("Network Error: %1").arg(int(eError)));
}

void MainWindow::slotFinished()
{
    if (!reply)
        return;
    bool awaitSignature = false;
    // An error page or a cut-off body must not replace a catalogue that worked.
    // Every write is checked before the rename, so a full disk keeps the old file.
    // With pinned keys the body waits beside the catalogue for its signature.
    if (ReplySucceeded(reply)) {
        // An open connection holds the file, which Windows then will not replace.
        if (QSqlDatabase::contains(libraryConnection))
            QSqlDatabase::database(libraryConnection, false).close();
        if (!downloadBuffer->save(reply)) {
            LogText(QStringLiteral("Failed to save file ") + libraryFile);
            LogText(FileFailureLine(libraryFile, downloadBuffer->saveFailureWords()));
        } else
            awaitSignature = trust.pinned;
        catalogueFailure.clear();
        MarkTitle(nullptr);
    } else {
        downloadBuffer->drop();
        catalogueFailure = ReplyFailureWords(reply);
        LogText(libraryFile + QStringLiteral(": ") + catalogueFailure);
        // The list below is an earlier catalogue (or none): say so.
        MarkTitle("(offline)");
    }
    reply->deleteLater();
    reply = nullptr;

    if (awaitSignature) {
        const QString base =
            QString::fromLatin1(settings->webUrl.data(), qsizetype(settings->webUrl.size()));
        signatureFetch = std::make_unique<SignatureFetch>(
            &networkManager, base + u'/' + KeptSignaturePath(libraryFile), settings->webPort);
        connect(signatureFetch.get(), &SignatureFetch::fetched, this,
                &MainWindow::slotSignatureFetched);
        return;
    }
    ShowCatalogue();
}

void MainWindow::slotSignatureFetched(const QByteArray &text)
{
    signatureFetch.release()->deleteLater();
    const SignedArrival arrival = AcceptSignedFile(trust.keys, text, UnverifiedPath(libraryFile),
                                                   libraryFile, libraryFile, NowSeconds());
    if (arrival.verdict.problem != SignatureProblem::None) {
        // The kept catalogue stays as it was.
        LogText(SignatureFailureLine(libraryFile, arrival.verdict));
        MarkTitle("(unverified)");
    } else if (!arrival.saved) {
        LogText(QStringLiteral("Failed to save file ") + libraryFile);
    }
    // A catalogue taken just now need not be read and checked a second time.
    ShowCatalogue(arrival.verdict.problem == SignatureProblem::None && arrival.saved);
}

void MainWindow::MarkTitle(const char *note)
{
    // An unmarked title is the one start-up set; a reload that went well clears a note.
    if (note || titleMarked)
        SetProgramTitle(this, note ? note : "");
    titleMarked = note != nullptr;
}

void MainWindow::ShowCatalogue(bool verified)
{
    // With pinned keys a kept catalogue counts only while its kept signature
    // vouches for it: its clients are programs that get started.
    if (trust.pinned && !verified) {
        if (!QFileInfo::exists(libraryFile)) {
            RebuildGameList();
            return;
        }
        const SignatureVerdict verdict =
            CheckKeptFile(trust.keys, libraryFile, libraryFile, NowSeconds());
        if (verdict.problem != SignatureProblem::None) {
            LogText(SignatureFailureLine(libraryFile, verdict));
            MarkTitle("(unverified)");
            RebuildGameList();
            return;
        }
    }
    OpenLibraryDatabase();
    RebuildGameList();
}

void MainWindow::OpenLibraryDatabase()
{
    // A reload opens the catalogue again; the earlier connection goes first.
    if (QSqlDatabase::contains(libraryConnection)) {
        QSqlDatabase::database(libraryConnection, false).close();
        QSqlDatabase::removeDatabase(libraryConnection);
    }
    OpenDatabase(QFileInfo(libraryFile), libraryConnection);
}

void MainWindow::OpenDatabase(const QFileInfo &file, const QString &connectionName)
{
    // Without a catalogue (offline on the first start) the list is just empty.
    if (!OpenDownloadedDatabase(connectionName, file.absoluteFilePath()) && file.exists())
        QMessageBox::critical(this, tr("Error"),
                              QStringLiteral("Failed to open database ") + file.fileName(),
                              QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::RebuildGameList()
{
    {
        // Nearly every layout request posted while the sections are filled
        // goes to a new widget; see FreshWidgets.
        const FreshWidgets fresh;
        FillSections();
    }
    RunCommandLineAction();
}

void MainWindow::FillSections()
{
    // An entry added to a visible section is shown on its own later, and each
    // such show lays the whole section out again; deleting visible entries
    // repaints around each one. Hidden sections are emptied and laid out once.
    const bool sectionsShown = !ui->scrollAreaWidgetContents->isHidden();
    const ScrollPlace installedPlace = TopGame(ui->scrollArea, entries);
    const ScrollPlace availablePlace = TopGame(ui->scrollArea_2, entries);
    ui->scrollAreaWidgetContents->hide();
    ui->scrollAreaWidgetContents_2->hide();

    ClearLayout(ui->verticalLayout_Available);
    ClearLayout(ui->verticalLayout_Installed);
    entries.clear();

    QStringList unsafeUuids;
    const QList<GameInfo> games = ReadCatalogueGames(libraryConnection, &unsafeUuids);
    for (const QString &uuid : std::as_const(unsafeUuids))
        LogText(QStringLiteral("Ignored game with unsafe folder name: ") + VisibleName(uuid));

    for (GameInfo game : games) {
        if (MarkerNamesGame(game.uuid, game.nickname)) {
            game.installed = true;
            AddGameEntry(game, QStringLiteral("Launch"), ui->verticalLayout_Installed);
        } else {
            AddGameEntry(game, QStringLiteral("Download"), ui->verticalLayout_Available);
        }
    }
    if (games.isEmpty())
        AddFirstStartHint();
    if (sectionsShown) {
        ui->scrollAreaWidgetContents->show();
        ui->scrollAreaWidgetContents_2->show();
    }
    RestoreTopGame(ui->scrollArea, entries, installedPlace);
    RestoreTopGame(ui->scrollArea_2, entries, availablePlace);
}

void MainWindow::AddFirstStartHint()
{
    const QFileInfo config(QStringLiteral("zol_portal.ini"));
    auto *hint = new QLabel(
        FirstStartHintText(config.absoluteFilePath(), config.isFile(), catalogueFailure));
    hint->setObjectName(QStringLiteral("labelHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    ui->verticalLayout_Available->setAlignment(Qt::AlignTop);
    ui->verticalLayout_Available->addWidget(hint);
}

void MainWindow::AddGameEntry(const GameInfo &info, const QString &actionWord, QVBoxLayout *layout)
{
    auto *entry = new GameEntry(info, actionWord, this);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(entry);
    entries.append(entry);

    auto *line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken); // one update, not two
    layout->addWidget(line);
}

void MainWindow::ClearLayout(QLayout *layout)
{
    if (!layout)
        return;
    // Every item leaves the layout before any widget dies: a dying widget makes
    // its layout search its items for it, which over a full section would cost
    // time in the square of the number of games.
    QList<QLayoutItem *> items;
    items.reserve(layout->count());
    while (layout->count() != 0)
        items.append(layout->takeAt(0));
    for (QLayoutItem *item : std::as_const(items)) {
        if (QLayout *child = item->layout())
            ClearLayout(child);
        else if (QWidget *widget = item->widget()) {
            // A dying widget is erased from its parent's list of children,
            // which moves every child after it; none follow the first one.
            widget->lower();
            delete widget; // at once: a rebuild may be running inside one of these entries
        }
        delete item;
    }
}

MainWindow *FindMainWindow(QObject *object)
{
    for (; object; object = object->parent()) {
        if (auto *window = qobject_cast<MainWindow *>(object))
            return window;
    }
    return nullptr;
}

void CloseAllDatabases()
{
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString &name : names) {
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}
