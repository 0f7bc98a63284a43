#include "download/FileTransfer.h"

#include "Fixtures.h"
#include "TestHttpServer.h"
#include "download/PartialFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// One transfer against the in-process server, without a window.

namespace {

using Ranges = TestHttpResponse::Ranges;

const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup;

// Every request it sends gives up after `timeoutMs` without a byte, where the
// portal's own limit is a minute.
class HastyManager : public QNetworkAccessManager
{
public:
    explicit HastyManager(int timeoutMs) : timeoutMs(timeoutMs) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        request.setTransferTimeout(timeoutMs);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    int timeoutMs;
};

// Comparable in a failure message.
QFileDevice::Permissions Mode(const QString &path)
{
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestFileTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void misplacedRangeAppendsNothing();
    void stalledServerTimesOut();
    void replacedFileKeepsPermissions_data();
    void replacedFileKeepsPermissions();

private:
    // Runs one transfer of `file` to its end; returns its `failed` flag.
    bool Transfer(const DownloadFile &file, QStringList *problems = nullptr,
                  QNetworkAccessManager *through = nullptr);
    DownloadFile FileOf(const QByteArray &body) const;
    QString Local(const QString &relative) const { return dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestHttpServer> server;
    QNetworkAccessManager network;
    QByteArray readBuffer;
};

void TestFileTransfer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    server = std::make_unique<TestHttpServer>();
    QVERIFY(server->listen());
}

void TestFileTransfer::cleanup()
{
    server.reset();
    dir.reset();
}

DownloadFile TestFileTransfer::FileOf(const QByteArray &body) const
{
    DownloadFile file;
    file.path = QStringLiteral("demo/a.bin");
    file.url = server->baseUrl() + QStringLiteral("/demo/a.bin");
    file.localPath = Local(QStringLiteral("u-1/demo/a.bin"));
    file.crc = Md5Hex(body);
    file.size = quint64(body.size());
    return file;
}

bool TestFileTransfer::Transfer(const DownloadFile &file, QStringList *problems,
                                QNetworkAccessManager *through)
{
    FileTransfer transfer(file, through ? *through : network, server->port(), readBuffer);
    QSignalSpy ended(&transfer, &FileTransfer::ended);
    QSignalSpy problem(&transfer, &FileTransfer::problem);
    transfer.start();
    if (!ended.wait(15000)) {
        qWarning("the transfer did not end");
        return true;
    }
    if (problems) {
        for (const QList<QVariant> &arguments : std::as_const(problem))
            problems->append(arguments.at(0).toString());
    }
    return ended.at(0).at(0).toBool();
}

void TestFileTransfer::misplacedRangeAppendsNothing()
{
    // The server answers the resumed request with 206 from byte 0, and cuts
    // every answer after `cut` bytes: the partial file shows what was appended.
    const QByteArray body = Noise(60000);
    const int kept = 20000;
    const int cut = 30000;
    const DownloadFile file = FileOf(body);
    const QString partial = PartialFilePath(file.localPath, file.crc);
    QVERIFY(WriteFile(partial, body.left(kept)));
    TestHttpResponse response;
    response.body = body;
    response.ranges = Ranges::Misplaced;
    response.dropAfter = cut;
    server->setResponse("/demo/a.bin", response);
    // Before the whole file is asked for again, nothing was added to the kept bytes.
    qint64 partialAtSecondRequest = -2;
    connect(server.get(), &TestHttpServer::requestReceived, this,
            [&](const TestHttpRequest &request) {
                if (request.header("Range").isEmpty())
                    partialAtSecondRequest =
                        QFileInfo::exists(partial) ? QFileInfo(partial).size() : -1;
            });

    QStringList problems;
    QVERIFY(Transfer(file, &problems));

    // Qt sends a request once more now and then when the server closes its
    // connection early: a repeat of the same request is the same question.
    QByteArrayList ranges;
    for (const TestHttpRequest &request : server->requests()) {
        if (ranges.isEmpty() || ranges.last() != request.header("Range"))
            ranges.append(request.header("Range"));
    }
    QCOMPARE(ranges, (QByteArrayList{"bytes=" + QByteArray::number(kept) + '-', QByteArray()}));
    QVERIFY2(partialAtSecondRequest <= kept, qPrintable(QString::number(partialAtSecondRequest)));
    // The cut second answer left the first bytes of the file, from its start.
    QCOMPARE(ReadFile(partial), body.left(cut));
    QCOMPARE(problems,
             (QStringList{QStringLiteral("Network Error: 2"),
                          QStringLiteral("demo/a.bin: the server closed the connection")}));
    QVERIFY(!QFileInfo::exists(file.localPath));
}

void TestFileTransfer::stalledServerTimesOut()
{
    // The head arrives, the body never does.
    const QByteArray body = Noise(1000);
    TestHttpResponse stalled;
    stalled.body = body;
    stalled.stallAfterHeaders = true;
    server->setResponse("/demo/a.bin", stalled);
    QVERIFY(WriteFile(Local(QStringLiteral("u-1/demo/a.bin")), "earlier"));

    HastyManager hasty(300);
    QStringList problems;
    QVERIFY(Transfer(FileOf(body), &problems, &hasty));
    // Qt's number for the timeout, then the file and the reason in words.
    QCOMPARE(
        problems,
        (QStringList{
            QStringLiteral("Network Error: %1").arg(int(QNetworkReply::OperationCanceledError)),
            QStringLiteral("demo/a.bin: timed out")}));
    QCOMPARE(ReadFile(Local(QStringLiteral("u-1/demo/a.bin"))), QByteArray("earlier"));
}

void TestFileTransfer::replacedFileKeepsPermissions_data()
{
    QTest::addColumn<int>("keptBytes"); // of the new version, from an earlier run

    QTest::newRow("fetched whole") << 0;
    QTest::newRow("resumed from kept bytes") << 1000;
}

void TestFileTransfer::replacedFileKeepsPermissions()
{
    QFETCH(int, keptBytes);
    const QByteArray body = Noise(5000);
    const DownloadFile file = FileOf(body);
    QVERIFY(WriteFile(file.localPath, "#!/bin/sh\nold version\n"));
    QVERIFY(QFile::setPermissions(file.localPath, executable));
    if (keptBytes > 0) {
        // Made by a run that found no target, with the usual permissions.
        const QString partial = PartialFilePath(file.localPath, file.crc);
        QVERIFY(WriteFile(partial, body.left(keptBytes)));
        QVERIFY(QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    TestHttpResponse response;
    response.body = body;
    response.ranges = Ranges::Honoured;
    server->setResponse("/demo/a.bin", response);

    QVERIFY(!Transfer(file));

    QCOMPARE(ReadFile(file.localPath), body);
    QCOMPARE(Mode(file.localPath), executable);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().at(0).header("Range"),
             keptBytes > 0 ? "bytes=" + QByteArray::number(keptBytes) + '-' : QByteArray());
}

QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
