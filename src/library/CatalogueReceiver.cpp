/*
 * Moves a reply's body into a FileReceiver through one reused buffer, then finishes or discards
 * that file. take runs on each readyRead, save once on success, drop on failure; once a write
 * fails, writable stays false and later pieces are only skipped.
 */
#include "library/CatalogueReceiver.h"

#include "library/PortalRequest.h"

#include <QNetworkReply>

namespace {

const qint64 replyBufferBytes = 1024 * 1024;
const qint64 pieceBytes = 256 * 1024;

} // namespace

CatalogueReceiver::CatalogueReceiver(const QString &path) : file(path) {}

void CatalogueReceiver::LimitBuffer(QNetworkReply *reply)
{
    reply->setReadBufferSize(replyBufferBytes);
}

void CatalogueReceiver::take(QNetworkReply *reply)
{
    if (!writable || !HasSuccessStatus(reply)) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    // Allocated on the first take and reused for every later read.
    if (buffer.isEmpty())
        buffer.resize(pieceBytes);
    qint64 count = 0;
    while ((count = reply->read(buffer.data(), buffer.size())) > 0) {
        if (!file.write(QByteArrayView(buffer.constData(), count))) {
            // Nothing more can be stored; the rest is read and dropped.
            writable = false;
            reply->skip(reply->bytesAvailable());
            return;
        }
    }
}

bool CatalogueReceiver::save(QNetworkReply *reply)
{
    take(reply);
    return file.finish() == FileReceiver::Verdict::Saved;
}

void CatalogueReceiver::drop()
{
    file.discard();
}
