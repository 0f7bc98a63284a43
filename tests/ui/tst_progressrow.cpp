/*
 * Runs the download dialog against a local test HTTP server and checks the run row: a QProgressBar
 * and a QLabel found by object name under the dialog's file list. Each test builds a patch.db
 * manifest with Serve and places files on the server or in the local game folder. It then runs the
 * dialog to its end or cancels it, and compares the bar and label with byte totals worked out from
 * the files served. init gives every test function a fresh workspace, main window and game u-1,
 * and cleanup destroys them in reverse order before dropping the patch.db connection.
 */
#include "download/GameDownload.h"
#include "download/GameFolder.h"
#include "download/ProgressRow.h"
#include "download/RunProgress.h"

#include "DialogRun.h"
#include "Fixtures.h"
#include "ServedWorkspace.h"
#include "TestHttpServer.h"
#include "library/MainWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The row under the download dialog's list: the bytes of the whole run.

namespace {

// The run row's two widgets; either is null when the dialog has no child of that name and type.
struct Row
{
    QProgressBar *bar = nullptr;
    QLabel *label = nullptr;
};

Row RowOf(const QDialog &dialog)
{
    return {dialog.findChild<QProgressBar *>(QStringLiteral("progressRun")),
            dialog.findChild<QLabel *>(QStringLiteral("labelRun"))};
}

// A response sent in 8000-byte chunks with 40 ms pauses, so that progress can be watched or a run
// cancelled midway. Honoured ranges let a run resume from bytes already kept on disk.
TestHttpResponse Slowly(const QByteArray &body)
{
    TestHttpResponse response;
    response.body = body;
    response.chunkSize = 8000;
    response.pauseMs = 40;
    response.ranges = TestHttpResponse::Ranges::Honoured;
    return response;
}

} // namespace

class TestProgressRow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void exactTotal();
    void keptBytesCountAsDone_data();
    void keptBytesCountAsDone();
    void fullOnlyWhenClean_data();
    void fullOnlyWhenClean();

private:
    QString Local(const QString &relative) const { return workspace->local(relative); }
    // Serves a manifest of these files; returns its size in bytes.
    qint64 Serve(const QList<ManifestRow> &rows);
    // Patch is the default mode, so most tests run a patch.
    GameDownload *NewDialog(DownloadMode mode = Patch);

    std::unique_ptr<ServedWorkspace> workspace;
    std::unique_ptr<MainWindow> window;
    // The one game every dialog is made for; its uuid u-1 names the local folder the files go to.
    GameInfo game;
};

void TestProgressRow::init()
{
    workspace = std::make_unique<ServedWorkspace>();
    QVERIFY(workspace->isReady());
    // The folder record is in place before every test, as after an earlier run.
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/") + GameFolderRecordName()), "earlier run\n"));
    window = std::make_unique<MainWindow>(&workspace->settings);
    game.title = QStringLiteral("Demo");
    game.nickname = QStringLiteral("demo");
    game.uuid = QStringLiteral("u-1");
}

void TestProgressRow::cleanup()
{
    window.reset();
    workspace.reset();
    // The named connection is removed only after the window and workspace are destroyed, so
    // nothing still holds it and the next test starts without a leftover connection.
    QSqlDatabase::removeDatabase(QStringLiteral("patch.db"));
}

// The database is written into a scratch folder that is deleted on return, so its bytes are read
// and served first. A failed write gives -1, which every caller's "> 0" check catches.
qint64 TestProgressRow::Serve(const QList<ManifestRow> &rows)
{
    QTemporaryDir scratch;
    if (!WritePatchDb(scratch.filePath(QStringLiteral("patch.db")), rows))
        return -1;
    const QByteArray bytes = ReadFile(scratch.filePath(QStringLiteral("patch.db")));
    workspace->server.setFile("/demo/patch.db", bytes);
    return bytes.size();
}

GameDownload *TestProgressRow::NewDialog(DownloadMode mode)
{
    // A clean run closes by itself; the window deletes the dialog with its holder.
    return new GameDownload(game, mode, true, new QWidget(window.get()));
}

// Checks the layout: the list at index 0, a horizontal layout holding bar and label at 1, the
// buttons at 2, and an empty row before any run.
void TestProgressRow::form()
{
    // Even an empty manifest is a database file with a nonzero size.
    QVERIFY(Serve({}) > 0);
    GameDownload *dialog = NewDialog();
    const Row row = RowOf(*dialog);
    QVERIFY(row.bar && row.label);
    // Under the list, above the buttons.
    auto *layout = dialog->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    // findChild needs a QObject name here, so the layout is found by the name given to it.
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(dialog->findChild<QWidget *>(QStringLiteral("listWidget"))), 0);
    QCOMPARE(layout->indexOf(dialog->findChild<QWidget *>(QStringLiteral("buttonBox"))), 2);
    auto *between = layout->itemAt(1)->layout();
    QVERIFY(between);
    QCOMPARE(between->objectName(), QStringLiteral("horizontalLayout_Run"));
    QVERIFY(between->indexOf(row.bar) >= 0 && between->indexOf(row.label) >= 0);
    QCOMPARE(row.bar->value(), 0);
    QCOMPARE(row.label->text(), QString());
}

void TestProgressRow::exactTotal()
{
    // Below 1 MB the text counts in kB to the hundred bytes: a file left out shows.
    const QByteArray first = Noise(300000);
    // 300000 and 123400 bytes differ in their hundreds digit from a sum that would leave either
    // file out.
    const QByteArray second = Noise(123400);
    const QByteArray present = "present and right";
    const qint64 manifest = Serve({{QStringLiteral("a.bin"), Md5Hex(first), first.size(), 1},
                                   {QStringLiteral("b.bin"), Md5Hex(second), second.size(), 1},
                                   {QStringLiteral("c.txt"), Md5Hex(present), present.size(), 1}});
    QVERIFY(manifest > 0);
    workspace->server.setFile("/demo/a.bin", first);
    workspace->server.setFile("/demo/b.bin", second);
    // c.txt is written locally with the bytes the manifest lists, so the run only verifies it.
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/c.txt")), present));

    GameDownload *dialog = NewDialog();
    QCOMPARE(ExecWithin(*dialog), int(QDialog::Accepted));
    const Row row = RowOf(*dialog);
    // What was fetched, the manifest included; the verified file is not fetched.
    const quint64 total = quint64(first.size() + second.size() + manifest);
    // The total is 300000 + 123400 + the manifest's size; c.txt's 17 bytes are not in it. The
    // label shows that total both as done and as the whole.
    QCOMPARE(row.label->text(), AmountText(total, total));
    // Truncating to hundreds of bytes and then dividing by 10.0 gives kB with one decimal. A total
    // of 425600 bytes gives 4256 and then "425.6 of ".
    QVERIFY2(row.label->text().startsWith(QString::number((total / 100) / 10.0, 'f', 1) +
                                          QStringLiteral(" of ")),
             qPrintable(row.label->text()));
    QCOMPARE(row.bar->value(), row.bar->maximum());
}

void TestProgressRow::keptBytesCountAsDone_data()
{
    QTest::addColumn<bool>("kept");
    QTest::newRow("resumed") << true;
    QTest::newRow("from the first byte") << false;
}

void TestProgressRow::keptBytesCountAsDone()
{
    QFETCH(bool, kept);
    const QByteArray body = Noise(400000);
    // 240000 of the 400000 bytes are kept, 60 %.
    const qint64 keptBytes = 240000; // 60 %
    const qint64 manifest = Serve({{QStringLiteral("a.bin"), Md5Hex(body), body.size(), 1}});
    QVERIFY(manifest > 0);
    workspace->server.setResponse("/demo/a.bin", Slowly(body));
    if (kept)
        QVERIFY(WriteFile(
            Local(QStringLiteral("u-1/demo/.a.bin.") + Md5Hex(body) + QStringLiteral(".zolpart")),
            body.left(keptBytes)));

    GameDownload *dialog = NewDialog();
    const Row row = RowOf(*dialog);
    QList<int> shown;
    // Every value the bar takes is recorded, in order.
    connect(row.bar, &QProgressBar::valueChanged, this, [&](int value) { shown.append(value); });
    int texts = 0;
    QElapsedTimer clock;
    clock.start();
    // Every text the label shows (a label has no signal for it).
    QString last;
    // Polled every 5 ms; a text shown and replaced within one interval is missed, so the count is
    // a lower bound.
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (row.label->text() != last) {
            last = row.label->text();
            ++texts;
        }
    });
    watch.start();
    QCOMPARE(ExecWithin(*dialog), int(QDialog::Accepted));
    // The run's length bounds how many texts the row's pacing allows, checked below against
    // ProgressRow::refreshIntervalMs.
    const qint64 elapsed = clock.elapsed();

    const quint64 total = quint64(body.size() + manifest);
    QCOMPARE(row.label->text(), AmountText(total, total));
    // 1000 is the bar's full value once the run ends.
    QCOMPARE(shown.last(), 1000);
    // Before the file's first byte only the manifest is done; once the kept
    // bytes are counted the bar stands at their share at least.
    const int manifestShare = int(manifest * 1000 / qint64(total)) + 1;
    const int keptShare = int((keptBytes + manifest) * 1000 / qint64(total));
    // A bar that starts from the first byte passes through the range between the two shares. A bar
    // that counts the kept bytes at once jumps over it, so between must be the opposite of kept.
    bool between = false;
    for (const int value : std::as_const(shown))
        between = between || (value > manifestShare && value < keptShare);
    QVERIFY2(between != kept, qPrintable(QStringLiteral("values %1, kept share %2")
                                             .arg(QString::number(shown.size()))
                                             .arg(keptShare)));
    // Paced: a few texts a second, however many pieces arrived.
    QVERIFY2(texts <= elapsed / ProgressRow::refreshIntervalMs + 3,
             qPrintable(QStringLiteral("%1 texts in %2 ms").arg(texts).arg(elapsed)));
}

void TestProgressRow::fullOnlyWhenClean_data()
{
    // how picks what the server does with b.bin, full says whether the bar may reach its maximum,
    // and textEnd is the label's expected ending; an empty textEnd skips that check.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("textEnd");

    QTest::newRow("clean") << u"clean"_qs << true << u" kB"_qs;
    QTest::newRow("only verifies") << u"verify"_qs << true << u" kB verified"_qs;
    QTest::newRow("a file not found") << u"404"_qs << false << u" kB"_qs;
    // Every byte arrived, but not the file the manifest lists.
    QTest::newRow("checksum mismatch") << u"mismatch"_qs << false << u" kB"_qs;
    QTest::newRow("cancelled") << u"cancel"_qs << false << QString();
}

void TestProgressRow::fullOnlyWhenClean()
{
    QFETCH(QString, how);
    QFETCH(bool, full);
    QFETCH(QString, textEnd);

    const QByteArray a = Noise(50000);
    const QByteArray b = Noise(70000).mid(7);
    QVERIFY(Serve({{QStringLiteral("a.bin"), Md5Hex(a), a.size(), 1},
                   {QStringLiteral("b.bin"), Md5Hex(b), b.size(), 1}}) > 0);
    workspace->server.setFile("/demo/a.bin", a);
    if (how == u"404") {
        TestHttpResponse gone;
        gone.status = 404;
        workspace->server.setResponse("/demo/b.bin", gone);
    } else if (how == u"mismatch") {
        workspace->server.setFile("/demo/b.bin", Noise(b.size()));
    } else if (how == u"cancel") {
        workspace->server.setResponse("/demo/b.bin", Slowly(b));
    } else {
        workspace->server.setFile("/demo/b.bin", b);
    }
    // Both files are already local and correct, so only the manifest is fetched and the label ends
    // in " kB verified".
    if (how == u"verify") {
        QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.bin")), a));
        QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/b.bin")), b));
    }

    GameDownload *dialog = NewDialog();
    const Row row = RowOf(*dialog);
    // The highest value ever shown is tracked, so a bar that touched its maximum and then dropped
    // back still fails the not-full cases.
    int highest = 0;
    connect(row.bar, &QProgressBar::valueChanged, this,
            [&](int value) { highest = qMax(highest, value); });
    if (how == u"cancel") {
        // Cancel once b.bin's bytes have begun to arrive.
        QTimer poll;
        // Polls every 5 ms until the list's last line shows b.bin downloading, then clicks Cancel
        // once.
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, dialog, [&] {
            const QStringList lines = ListLines(*dialog);
            if (!lines.isEmpty() && lines.last().startsWith(u"Downloading demo/b.bin: ")) {
                poll.stop();
                BoxButton(*dialog, QDialogButtonBox::Cancel)->click();
            }
        });
        poll.start();
        QCOMPARE(ExecWithin(*dialog), int(QDialog::Rejected));
    } else {
        // ExecPressingOk also ends the runs that stop on an error.
        QCOMPARE(ExecPressingOk(*dialog), int(QDialog::Accepted));
    }

    // Both checks use the bar's own maximum rather than a fixed value.
    QCOMPARE(row.bar->value() == row.bar->maximum(), full);
    QCOMPARE(highest == row.bar->maximum(), full);
    if (!textEnd.isEmpty())
        QVERIFY2(row.label->text().endsWith(textEnd), qPrintable(row.label->text()));
    // The finished row holds no rate and no time left.
    QVERIFY2(!row.label->text().contains(u"/s"), qPrintable(row.label->text()));
}

QTEST_MAIN(TestProgressRow)
#include "tst_progressrow.moc"
