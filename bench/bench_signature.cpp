// Times the signature check of one file as the portal runs it for library.db
// and for a patch.db (the BLAKE2b-512 of the file, then two Ed25519 checks), and
// MD5 by the portal's own code and by libcrypto over the same bytes.
// Usage: bench_signature <megabytes> <runs>; prints name=milliseconds lines
// (medians).
#include "download/Md5.h"
#include "trust/Crypto.h"
#include "trust/Minisign.h"
#include "trust/SignatureCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Runs the work `runs` times, timing each in wall milliseconds, and returns the middle value after
// sorting: with 9 runs, the fifth fastest.
double MedianMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults are 10 megabytes and 9 runs.
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 9;

    QByteArray bytes(megabytes * 1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run; fillRange writes size / 4 words, the whole
    // buffer since its size is a whole number of mebibytes.
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("signed"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    const QByteArray seed(32, '\x05');
    const PublicKey key{QByteArray(8, 'k'), Ed25519PublicKey(seed)};
    bool allHeld = true;
    for (const QString &served : {QStringLiteral("library.db"), QStringLiteral("moss/patch.db")}) {
        // The signed text names the served path, and the rule checks against the same path, so
        // each check is expected to pass.
        const QByteArray signature = SignatureFileText(
            SignMessage(seed, key.keyId, bytes, "timestamp:100\tfile:" + served.toUtf8()), "bench");
        SignatureRule rule;
        rule.path = served;
        rule.keptTime = 50;
        rule.now = 200;
        const double ms = MedianMs(runs, [&] {
            allHeld = allHeld && CheckSignedFile({key}, signature, path, rule).problem ==
                                     SignatureProblem::None;
        });
        // Prints "signature-catalogue" for library.db and "signature-manifest" for the patch.db
        // path.
        std::printf("signature-%s=%.1f\n", served == u"library.db" ? "catalogue" : "manifest", ms);
    }

    const double own = MedianMs(runs, [&] {
        Md5 md5;
        md5.addData(bytes);
        md5.result();
    });
    const double libcrypto = MedianMs(runs, [&] {
        // The context is made and freed inside each run, so its cost counts just as building the
        // Md5 object does in the other measurement.
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestInit_ex2(context, EVP_md5(), nullptr);
        EVP_DigestUpdate(context, bytes.constData(), size_t(bytes.size()));
        EVP_DigestFinal_ex(context, digest, &size);
        EVP_MD_CTX_free(context);
    });
    std::printf("md5-own=%.1f\nmd5-libcrypto=%.1f\n", own, libcrypto);
    // Exits with 1 when any signature check reported a problem.
    return allHeld ? 0 : 1;
}
