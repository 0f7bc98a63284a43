#include "download/GameDownload.h"
#include "download/GameFolder.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "library/MainWindow.h"

#include <QDirIterator>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// Interrupted transfers resume on the next run from the bytes they kept.

namespace {

using Ranges = TestHttpResponse::Ranges;

const int bodySize = 200000;
const int cut = 70000; // 35 % of the body

QByteArray Body()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < bodySize; ++i)
        bytes += "piece " + QByteArray::number(i) + '\n';
    bytes.truncate(bodySize);
    return bytes;
}

QString PartialOf(const QByteArray &bytes)
{
    return QStringLiteral("u-1/demo/.a.bin.") + Md5Hex(bytes) + QStringLiteral(".zolpart");
}

// Every partial or temporary file below `root`, relative to it.
QStringList LeftoversBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().endsWith(u".zolpart") || it.fileName().endsWith(u".part"))
            found.append(QDir(root).relativeFilePath(path));
    }
    found.sort();
    return found;
}

// Records the percent of every text the progress line of a.bin shows.
class PercentRecorder : public QObject
{
public:
    explicit PercentRecorder(QListWidget *list)
    {
        auto note = [this, list](int row) {
            const QString text = list->model()->index(row, 0).data().toString();
            const QString prefix = QStringLiteral("Downloading demo/a.bin: ");
            if (text.startsWith(prefix) && text.endsWith(u'%'))
                percents.append(text.mid(prefix.size()).chopped(1).toInt());
        };
        connect(list->model(), &QAbstractItemModel::rowsInserted, this,
                [note](const QModelIndex &, int first, int last) {
                    for (int i = first; i <= last; ++i)
                        note(i);
                });
        connect(list->model(), &QAbstractItemModel::dataChanged, this,
                [note](const QModelIndex &index) { note(index.row()); });
    }
    QList<int> percents;
};

} // namespace

class TestResume : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resumes_data();
    void resumes();
    void fileSizeLimitStopsTransfer();
    void keptBytesDigestedInTurns();

private:
    void Serve(Ranges ranges, qint64 dropAfter = -1, int status = 200);
    // Runs the dialog until its end, or interrupts it the given way once the
    // first piece of a.bin has arrived; returns the lines.
    QStringList Run(const QString &interruption = QString(), QList<int> *percents = nullptr);
    QByteArrayList RangesAsked(qsizetype from = 0) const;
    QString Local(const QString &relative) const { return workspace->local(relative); }

    std::unique_ptr<ServedWorkspace> workspace;
    std::unique_ptr<MainWindow> window;
    QWidget *holder = nullptr;
    GameInfo game;
    QByteArray body;
};

void TestResume::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    window = std::make_unique<MainWindow>(&workspace->settings);
    holder = new QWidget(window.get());
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");
    body = Body();
    QVERIFY(WritePatchDb(Local(QStringLiteral("served.db")),
                         {{QStringLiteral("a.bin"), Md5Hex(body), bodySize, 1}}));
    workspace->server.setFile("/demo/patch.db", ReadFile(Local(QStringLiteral("served.db"))));
    QVERIFY(QFile::remove(Local(QStringLiteral("served.db"))));
    // An earlier run made the folder and left a file.
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n"));
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.bin")), "earlier"));
}

void TestResume::cleanup()
{
    window.reset();
    holder = nullptr;
    workspace.reset();
}

void TestResume::Serve(Ranges ranges, qint64 dropAfter, int status)
{
    TestHttpResponse response;
    response.status = status;
    response.body = status == 200 ? body : QByteArray("no such file");
    response.ranges = ranges;
    response.dropAfter = dropAfter;
    response.chunkSize = 8192;
    response.pauseMs = 1;
    workspace->server.setResponse("/demo/a.bin", response);
}

QStringList TestResume::Run(const QString &interruption, QList<int> *percents)
{
    QPointer<GameDownload> dialog = new GameDownload(game, Patch, true, holder);
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
    PercentRecorder recorder(list);
    if (interruption.isEmpty()) {
        ExecPressingOk(*dialog); // a run that lost the file waits for OK
    } else {
        dialog->show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!recorder.percents.isEmpty(), 15000); }();
        if (interruption == u"cancel")
            BoxButton(*dialog, QDialogButtonBox::Cancel)->click();
    }
    const QStringList lines = ListLines(*dialog);
    // "close" ends the run by destroying the dialog in the middle.
    delete dialog.data();
    if (percents)
        *percents = recorder.percents;
    return lines;
}

QByteArrayList TestResume::RangesAsked(qsizetype from) const
{
    QByteArrayList ranges;
    const QList<TestHttpRequest> requests = workspace->server.requests();
    for (qsizetype i = from; i < requests.size(); ++i) {
        if (requests.at(i).path == "/demo/a.bin")
            ranges.append(requests.at(i).header("Range"));
    }
    return ranges;
}

void TestResume::resumes_data()
{
    QTest::addColumn<QString>("before");       // "" nothing kept; "cut", "cancel", "close": a run
                                               // interrupted that way; "kept", "damaged", "whole",
                                               // "longer", "older": a partial file of that kind;
                                               // "folder": a folder in its place
    QTest::addColumn<int>("ranges");           // how the server answers ranges in the run
    QTest::addColumn<int>("status");           // of the server's answer in the run; 0: nothing
                                               // listens, 1: cut 50 000 bytes into the body
    QTest::addColumn<QByteArrayList>("asked"); // Range of each request; "kept": from the kept size
    QTest::addColumn<QStringList>("lines");    // after the manifest's lines
    QTest::addColumn<bool>("saved");
    QTest::addColumn<qint64>("keptAfter"); // bytes of the partial file after the run
    QTest::addColumn<bool>("goesOn");      // the progress never shows less than the kept bytes

    const QString done = QStringLiteral("Downloading demo/a.bin: 100%");
    const QString finished = QStringLiteral("Download finished.");
    const QString oneLost = QStringLiteral("1 file could not be downloaded.");
    const QString path = QStringLiteral("demo/a.bin");
    const QString refused = QStringLiteral(": server unreachable (connection refused)");
    const QByteArray fromKept = "kept";
    const QByteArray whole;
    const int honoured = int(Ranges::Honoured);

    QTest::newRow("cut, then resumed") << "cut" << honoured << 200 << QByteArrayList{fromKept}
                                       << QStringList{done, finished} << true << qint64(0) << true;
    QTest::newRow("cancelled, then resumed")
        << "cancel" << honoured << 200 << QByteArrayList{fromKept} << QStringList{done, finished}
        << true << qint64(0) << true;
    QTest::newRow("closed, then resumed")
        << "close" << honoured << 200 << QByteArrayList{fromKept} << QStringList{done, finished}
        << true << qint64(0) << true;
    QTest::newRow("server ignores ranges")
        << "kept" << int(Ranges::Ignored) << 200 << QByteArrayList{fromKept}
        << QStringList{done, finished} << true << qint64(0) << false;
    QTest::newRow("416, fetched whole")
        << "kept" << int(Ranges::Refused) << 200 << QByteArrayList{fromKept, whole}
        << QStringList{done, finished} << true << qint64(0) << false;
    QTest::newRow("206 from elsewhere, fetched whole")
        << "kept" << int(Ranges::Misplaced) << 200 << QByteArrayList{fromKept, whole}
        << QStringList{done, finished} << true << qint64(0) << false;
    QTest::newRow("damaged partial, fetched whole once more")
        << "damaged" << honoured << 200 << QByteArrayList{fromKept, whole}
        << QStringList{done, finished} << true << qint64(0) << false;
    QTest::newRow("partial of an older digest replaced")
        << "older" << honoured << 200 << QByteArrayList{whole} << QStringList{done, finished}
        << true << qint64(0) << false;
    QTest::newRow("every byte was kept")
        << "whole" << honoured << 200 << QByteArrayList() << QStringList{done, finished} << true
        << qint64(0) << true;
    QTest::newRow("more bytes kept than the file has")
        << "longer" << honoured << 200 << QByteArrayList{whole} << QStringList{done, finished}
        << true << qint64(0) << false;
    QTest::newRow("404 drops the partial")
        << "kept" << honoured << 404 << QByteArrayList{fromKept}
        << QStringList{QStringLiteral("Downloading demo/a.bin: 35%"),
                       QStringLiteral("Network Error: 203"),
                       QStringLiteral("demo/a.bin: not found on the server (HTTP 404)"),
                       oneLost,
                       path,
                       finished}
        << false << qint64(0) << true;
    // Nothing can be stored: the transfer ends at its first piece.
    QTest::newRow("folder where the partial file must go")
        << "folder" << honoured << 200 << QByteArrayList{whole}
        << QStringList{QStringLiteral("Downloading demo/a.bin"),
                       QStringLiteral("Failed to save file demo/a.bin"),
                       QStringLiteral("demo/a.bin: could not be written (a folder stands in "
                                      "the way: ") +
                           QFileInfo(PartialOf(Body())).fileName() + u')',
                       oneLost,
                       path,
                       finished}
        << false << qint64(0) << false;
    // Interrupted again: the kept bytes stay, and grow by what arrived.
    QTest::newRow("refused connection keeps the partial")
        << "kept" << honoured << 0 << QByteArrayList()
        << QStringList{QStringLiteral("Downloading demo/a.bin: 35%"),
                       QStringLiteral("Network Error: 1"),
                       path + refused,
                       QStringLiteral("2 files could not be downloaded."),
                       QStringLiteral("demo/patch.db"),
                       path,
                       finished}
        << false << qint64(cut) << true;
    QTest::newRow("cut again, the partial grows")
        << "kept" << honoured << 1 << QByteArrayList{fromKept}
        << QStringList{QStringLiteral("Downloading demo/a.bin: 60%"),
                       QStringLiteral("Network Error: 2"),
                       QStringLiteral("demo/a.bin: the server closed the connection"),
                       oneLost,
                       path,
                       finished}
        << false << qint64(cut + 50000) << true;
}

void TestResume::resumes()
{
    QFETCH(QString, before);
    QFETCH(int, ranges);
    QFETCH(int, status);
    QFETCH(QByteArrayList, asked);
    QFETCH(QStringList, lines);
    QFETCH(bool, saved);
    QFETCH(qint64, keptAfter);
    QFETCH(bool, goesOn);

    const QString partial = Local(PartialOf(body));
    if (before == u"cut" || before == u"cancel" || before == u"close") {
        Serve(Ranges::Honoured, before == u"cut" ? cut : -1);
        if (before != u"cut")
            workspace->server.setResponse("/demo/a.bin", [this] {
                TestHttpResponse slow;
                slow.body = body;
                slow.chunkSize = 4096;
                slow.pauseMs = 20;
                return slow;
            }());
        const QStringList first = Run(before == u"cut" ? QString() : before);
        if (before == u"cut")
            QVERIFY2(first.contains(QStringLiteral("Network Error: 2")),
                     qPrintable(first.join(u'\n')));
        // The target is untouched; what arrived waits beside it.
        QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.bin"))), QByteArray("earlier"));
        QVERIFY(QFileInfo(partial).size() > 0);
        QVERIFY(body.startsWith(ReadFile(partial)));
        if (before == u"cut")
            QCOMPARE(QFileInfo(partial).size(), qint64(cut));
    } else if (before == u"kept") {
        QVERIFY(WriteFile(partial, body.left(cut)));
    } else if (before == u"damaged") {
        QVERIFY(WriteFile(partial, QByteArray(cut, '?')));
    } else if (before == u"whole") {
        QVERIFY(WriteFile(partial, body));
    } else if (before == u"longer") {
        QVERIFY(WriteFile(partial, body + "trailing bytes"));
    } else if (before == u"older") {
        QVERIFY(WriteFile(Local(PartialOf("the file as it was")), "the file as"));
    } else if (before == u"folder") {
        QVERIFY(QDir().mkpath(partial + QStringLiteral("/inside")));
    }
    const qint64 kept = QFileInfo(partial).size();
    for (QByteArray &range : asked) {
        if (range == "kept")
            range = "bytes=" + QByteArray::number(kept) + '-';
    }
    const qsizetype requestsBefore = workspace->server.requests().size();
    if (status == 0) {
        // The manifest of an earlier run is read again.
        QVERIFY(WritePatchDb(Local(QStringLiteral("u-1/demo/patch.db")),
                             {{QStringLiteral("a.bin"), Md5Hex(body), bodySize, 1}}));
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        workspace->settings.webPort = unused.serverPort();
    }
    Serve(Ranges(ranges), status == 1 ? 50000 : -1, status <= 1 ? 200 : status);

    QList<int> percents;
    const QStringList shown = Run(QString(), &percents);
    // Nobody answers for the manifest either: two more lines before the file's.
    if (status == 0)
        QCOMPARE(shown.mid(2, 2),
                 (QStringList{QStringLiteral("Network Error: 1"),
                              QStringLiteral("demo/patch.db: server unreachable (connection "
                                             "refused)")}));
    QCOMPARE(shown.mid(status == 0 ? 5 : 3), lines);
    QCOMPARE(RangesAsked(requestsBefore), asked);
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.bin"))),
             saved ? body : QByteArray("earlier"));
    // A run without failures leaves nothing partial; a failed file drops its
    // bytes unless it was interrupted.
    if (before == u"folder") {
        QVERIFY(QFileInfo(partial + QStringLiteral("/inside")).isDir());
        QCOMPARE(percents, QList<int>());
    } else if (keptAfter > 0) {
        QCOMPARE(LeftoversBelow(Local(QStringLiteral("u-1"))),
                 QStringList{QFileInfo(partial).fileName().prepend(QStringLiteral("demo/"))});
        QCOMPARE(ReadFile(partial), body.left(int(keptAfter)));
    } else {
        QCOMPARE(LeftoversBelow(Local(QStringLiteral("u-1"))), QStringList());
    }
    if (goesOn) {
        QVERIFY(!percents.isEmpty());
        const int keptPercent = int(kept * 100 / bodySize);
        QVERIFY2(*std::min_element(percents.cbegin(), percents.cend()) >= keptPercent,
                 qPrintable(QStringLiteral("kept %1 %").arg(keptPercent)));
    }
}

void TestResume::fileSizeLimitStopsTransfer()
{
    // A process limit on file sizes fails a write the way a full disk does.
    struct rlimit earlier;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &earlier), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = earlier;
    const QByteArray large = QByteArray("large file ").repeated(400000);
    QVERIFY(WritePatchDb(Local(QStringLiteral("served.db")),
                         {{QStringLiteral("a.bin"), Md5Hex(large), large.size(), 1}}));
    workspace->server.setFile("/demo/patch.db", ReadFile(Local(QStringLiteral("served.db"))));
    TestHttpResponse slow;
    slow.body = large;
    slow.chunkSize = 65536;
    slow.pauseMs = 2;
    workspace->server.setResponse("/demo/a.bin", slow);
    limited.rlim_cur = 1024 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    QList<int> percents;
    const QStringList lines = Run(QString(), &percents);
    setrlimit(RLIMIT_FSIZE, &earlier);
    std::signal(SIGXFSZ, oldHandler);

    // The system's reason: a file size limit is no full disk.
    QCOMPARE(lines.mid(4),
             (QStringList{QStringLiteral("Failed to save file demo/a.bin"),
                          QStringLiteral("demo/a.bin: could not be written (File "
                                         "too large)"),
                          QStringLiteral("1 file could not be downloaded."),
                          QStringLiteral("demo/a.bin"), QStringLiteral("Download finished.")}));
    // The transfer stopped at the failed write, far before the end of the body.
    QVERIFY(!percents.isEmpty());
    QVERIFY2(percents.last() < 50, qPrintable(lines.at(3)));
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.bin"))), QByteArray("earlier"));
    QCOMPARE(LeftoversBelow(Local(QStringLiteral("u-1"))), QStringList());
}

void TestResume::keptBytesDigestedInTurns()
{
    // Kept bytes of several slices: the dialog takes events between them, and
    // Cancel in the middle stops the run with nothing requested or changed.
    const qint64 large = 256 * 1024 * 1024;
    const QString partial = Local(PartialOf(body));
    QVERIFY(WriteFile(partial, QByteArray()));
    QVERIFY(QFile::resize(partial, large));
    Serve(Ranges::Honoured);
    // A file that large, so the kept bytes are not longer than the file can be.
    QVERIFY(WritePatchDb(Local(QStringLiteral("served.db")),
                         {{QStringLiteral("a.bin"), Md5Hex(body), large + 1, 1}}));
    workspace->server.setFile("/demo/patch.db", ReadFile(Local(QStringLiteral("served.db"))));
    QVERIFY(QFile::remove(Local(QStringLiteral("served.db"))));

    GameDownload dialog(game, Patch, true, holder);
    dialog.show();
    // The first turn after the manifest starts the digest; Cancel comes in a later one.
    QTRY_VERIFY(ListLines(dialog).contains(QStringLiteral("Downloading demo/a.bin")));
    BoxButton(dialog, QDialogButtonBox::Cancel)->click();
    // Bounded wait for something that must NOT happen: longer than the whole
    // digest takes, so a run that went on would have sent its request.
    QTest::qWait(1000);
    QCOMPARE(RangesAsked(), QByteArrayList());
    QCOMPARE(QFileInfo(partial).size(), large);
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.bin"))), QByteArray("earlier"));
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
