// Times MainWindow::RebuildGameList on a catalogue of many games, some of them
// installed (a folder with a marker that names the game), on the offscreen
// platform. Usage: bench_gamelist [games] [installed] [runs]
#include "app/PortalApplication.h"
#include "app/PortalSettings.h"
#include "entry/GameEntry.h"
#include "library/MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Paints a 64 by 64 hue gradient, e.g. pixel (10, 20) gets hue (50 + 60) % 360 = 110, and encodes
// it as PNG in memory; the same bytes become the icon of every game in the catalogue.
QByteArray MakeIcon()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 5 + y * 3) % 360, 180, 220));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pads the index to five digits, so index 42 gives "bench-00042"; together with Nickname it names
// both the catalogue row and the marker folder of a game.
QString Uuid(int index)
{
    return QStringLiteral("bench-%1").arg(index, 5, 10, QLatin1Char('0'));
}

QString Nickname(int index)
{
    return QStringLiteral("game%1").arg(index);
}

// Runs the statements on a new SQLite file; `rows` fills the prepared insert.
template <typename Rows>
bool WriteDatabase(const QString &path, const QStringList &schema, const QString &insert, Rows rows)
{
    const QString name = QStringLiteral("bench_writer");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Each later step runs only while every earlier one held, so one failure skips the rest,
        // including the commit.
        ok = db.open() && db.transaction();
        QSqlQuery query(db);
        for (const QString &statement : schema)
            ok = ok && query.exec(statement);
        ok = ok && query.prepare(insert);
        ok = ok && rows(query);
        ok = ok && db.commit();
        if (!ok)
            std::fprintf(stderr, "bench_gamelist: %s: %s\n", qPrintable(path),
                         qPrintable(query.lastError().text()));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool WriteCatalogue(int games, const QByteArray &icon)
{
    // The insert fixes the two version columns at 1 and 0; only the first five columns vary per
    // row.
    const QStringList schema = {
        QStringLiteral("CREATE TABLE games(title TEXT, uuid TEXT, nickname TEXT, icon BLOB, "
                       "description BLOB, zol_major_version INTEGER, zol_minor_version INTEGER)"),
        QStringLiteral("CREATE TABLE clients(name TEXT, filepath TEXT, crc TEXT, size INTEGER)")};
    // A relative path, so the catalogue lands in the working folder that main set to the temporary
    // directory.
    return WriteDatabase(QStringLiteral("library.db"), schema,
                         QStringLiteral("INSERT INTO games VALUES(?, ?, ?, ?, ?, 1, 0)"),
                         [&](QSqlQuery &query) {
                             for (int i = 0; i < games; ++i) {
                                 query.bindValue(0, QStringLiteral("Game number %1").arg(i));
                                 query.bindValue(1, Uuid(i));
                                 query.bindValue(2, Nickname(i));
                                 query.bindValue(3, icon);
                                 query.bindValue(4, QByteArray("A game of the benchmark.\n"
                                                               "   Second line, indented."));
                                 // A failed insert ends the loop at once and returns false, which
                                 // keeps WriteDatabase from committing.
                                 if (!query.exec())
                                     return false;
                             }
                             return true;
                         });
}

// For index 10 this writes bench-00010/game10/game.zol with a settings table holding
// "bench-00010"; mkpath makes both folder levels.
bool WriteMarker(int index)
{
    const QString folder = Uuid(index) + u'/' + Nickname(index);
    if (!QDir().mkpath(folder))
        return false;
    return WriteDatabase(folder + QStringLiteral("/game.zol"),
                         {QStringLiteral("CREATE TABLE settings(uuid TEXT)")},
                         QStringLiteral("INSERT INTO settings VALUES(?)"), [&](QSqlQuery &query) {
                             query.bindValue(0, Uuid(index));
                             return query.exec();
                         });
}

// Counts every event the application delivers, to tell when the loop is idle.
class EventCounter : public QObject
{
public:
    // Totals events for every receiver in the application; Settle only compares it before and
    // after a round.
    qint64 delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++delivered;
        // Returning false passes each event on to its receiver, so counting does not change what
        // the rebuild does.
        return false;
    }
};

// Delivers what the rebuild left behind until a round delivers nothing: posted
// events (layout requests, the paint of the window), the deferred deletions a
// plain processEvents outside an event loop would keep, and timers that are
// already due. Returns the number of rounds, or -1 when it never went idle.
// Out of line so that a profiler can single it out (valgrind --toggle-collect).
Q_NEVER_INLINE int Settle(EventCounter &counter)
{
    for (int round = 1; round <= 1000; ++round) {
        const qint64 before = counter.delivered;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A round that let no event through the filter means idle: events in round 1 and none in
        // round 2 returns 2.
        if (counter.delivered == before)
            return round;
    }
    return -1;
}

// Takes the list by value so the caller's order survives the sort; with 7 values it returns index
// 3, with 4 values the upper middle at index 2.
double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Argument(int argc, char **argv, int index, int fallback)
{
    // A missing argument gives the fallback; "0", a negative or a non-number (atoi gives 0)
    // becomes 1.
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // PortalApplication rather than QApplication, so its layout-request handling is part of what
    // is measured.
    PortalApplication app(argc, argv);
    const int games = Argument(argc, argv, 1, 2000);
    // Capped at the number of games, so step below is at least 1.
    const int installed = std::min(games, Argument(argc, argv, 2, 200));
    const int runs = Argument(argc, argv, 3, 7);

    QTemporaryDir dir;
    // Working in the temporary folder puts library.db and every marker where the folder's removal
    // clears them.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    if (!WriteCatalogue(games, MakeIcon()))
        return 1;
    // Spreads the installed games evenly: 2000 games and 200 installed give step 10 and markers at
    // 0, 10, ... 1990.
    const int step = games / installed;
    for (int i = 0; i < installed; ++i) {
        if (!WriteMarker(i * step))
            return 1;
    }

    PortalSettings settings;
    MainWindow window(&settings);
    window.show();
    window.OpenLibraryDatabase();
    EventCounter counter;
    app.installEventFilter(&counter);
    // Drains the events of showing the window and opening the catalogue, so the first timed run
    // does not pay for them.
    Settle(counter);

    QList<double> rebuild;
    QList<double> settle;
    QList<double> total;
    QList<double> rebuildCpu; // processor time: steadier than wall time on a busy machine
    QList<double> totalCpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        // Processor time is taken from before the rebuild and read again after Settle, so totalCpu
        // covers both.
        const std::clock_t cpuStart = std::clock();
        timer.start();
        window.RebuildGameList();
        rebuild.append(timer.nsecsElapsed() / 1e6);
        rebuildCpu.append(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
        // Restarting makes the settle figure cover only the leftover events, not the rebuild.
        timer.restart();
        if (Settle(counter) < 0) {
            std::fprintf(stderr, "bench_gamelist: the event loop never went idle\n");
            return 1;
        }
        settle.append(timer.nsecsElapsed() / 1e6);
        total.append(rebuild.last() + settle.last());
        totalCpu.append(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);

        // A fast rebuild that lists the wrong games would measure nothing.
        const QList<GameEntry *> entries = window.findChildren<GameEntry *>();
        // Counts entries whose info marks them installed, to compare with the number of markers
        // written.
        const auto installedEntries =
            std::count_if(entries.begin(), entries.end(),
                          [](GameEntry *entry) { return entry->Info().installed; });
        if (entries.size() != games || installedEntries != installed) {
            std::fprintf(stderr, "bench_gamelist: %lld entries, %lld installed; expected %d, %d\n",
                         static_cast<long long>(entries.size()),
                         static_cast<long long>(installedEntries), games, installed);
            return 1;
        }
    }

    std::printf("bench_gamelist: %d games, %d installed, %d runs: RebuildGameList median %.1f ms "
                "(min %.1f, max %.1f; processor time %.1f); the events it leaves: median %.1f ms; "
                "together: median %.1f ms (min %.1f, max %.1f; processor time %.1f)\n",
                games, installed, runs, Median(rebuild),
                *std::min_element(rebuild.begin(), rebuild.end()),
                *std::max_element(rebuild.begin(), rebuild.end()), Median(rebuildCpu),
                Median(settle), Median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()), Median(totalCpu));
    std::printf("rebuild_ms=%.1f\nsettle_ms=%.1f\ntotal_ms=%.1f\ntotal_cpu_ms=%.1f\n",
                Median(rebuild), Median(settle), Median(total), Median(totalCpu));
    // Leaves the temporary folder first, since QTemporaryDir removes it when dir goes out of scope
    // at return.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
