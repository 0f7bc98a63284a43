#pragma once

#include "download/FileReceiver.h"

#include <QByteArray>
#include <QString>

class QNetworkReply;

// The catalogue as it arrives: each piece goes straight to a partial file
// beside the catalogue (through a FileReceiver), so that memory stays small
// whatever the size of the reply, and the file replaces the catalogue only
// when the whole reply succeeded.
class CatalogueReceiver
{
public:
    explicit CatalogueReceiver(const QString &path);

    // Bounds what Qt holds of the reply between two turns of the event loop.
    static void LimitBuffer(QNetworkReply *reply);
    // Moves what the reply has available to the file; the body of an error
    // status is the server's message and is dropped.
    void take(QNetworkReply *reply);
    // The reply succeeded: takes the rest and puts the file in place. False
    // when it could not be written; the catalogue is then as it was.
    bool save(QNetworkReply *reply);
    // The reply failed: what arrived goes, the catalogue stays as it was.
    void drop();
    // Why save() failed, in words ("disk full").
    QString saveFailureWords() const { return file.saveFailureWords(); }

private:
    FileReceiver file;
    QByteArray buffer;
    bool writable = true;
};
