// Runs one download dialog in Patch mode (the manifest, then the game's files)
// against a server, from the portal's working folder, and reports how long the
// event loop went without a turn at the most: a 0-interval timer notes the
// time of each turn.
// Usage: bench_dialog <url> <port> <uuid> <nickname> [connections] [nosync]
// "nosync" makes every sync succeed without asking the system, for the
// figures of the same run without them.
#include "app/PortalSettings.h"
#include "download/DiskSync.h"
#include "download/GameDownload.h"
#include "library/GameInfo.h"
#include "library/MainWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 5 || argc > 7 || (argc == 7 && std::strcmp(argv[6], "nosync") != 0)) {
        std::fprintf(stderr,
                     "usage: bench_dialog <url> <port> <uuid> <nickname> [connections] [nosync]\n");
        return 2;
    }
    SetDiskSyncsMade(argc < 7);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    PortalSettings settings;
    settings.webUrl = argv[1];
    settings.webPort = std::atoi(argv[2]);
    if (argc >= 6)
        settings.connections = std::atoi(argv[5]);
    MainWindow window(&settings);
    auto *holder = new QWidget(&window);
    GameInfo game;
    game.uuid = QString::fromLocal8Bit(argv[3]);
    game.nickname = QString::fromLocal8Bit(argv[4]);
    game.title = QStringLiteral("Bench");

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    turn.start();

    GameDownload dialog(game, Patch, true, holder);
    // A run that lost files waits for OK: that is a failed measurement.
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QTimer lost;
    QObject::connect(&lost, &QTimer::timeout, [&] {
        if (ok->isEnabled())
            dialog.reject();
    });
    lost.start(500);
    const int result = dialog.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    const auto *list = dialog.findChild<QListWidget *>();
    if (result != QDialog::Accepted) {
        for (int i = 0; list && i < list->count(); ++i)
            std::fprintf(stderr, "%s\n", qPrintable(list->item(i)->text()));
        std::fprintf(stderr, "bench_dialog: the run did not end cleanly\n");
        return 1;
    }
    std::printf("bench_dialog: %d lines in %.2f s; longest time between two turns of the event "
                "loop %.1f ms\n",
                list ? list->count() : 0, seconds, longest / 1e6);
    std::printf("gap_ms=%.1f\nseconds=%.2f\n", longest / 1e6, seconds);
    return 0;
}
