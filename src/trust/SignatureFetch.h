#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of a .minisig file, by the portal's request convention, kept in
// memory. A missing file, an error status or a body too long to be a
// signature all end in an empty text.
class SignatureFetch : public QObject
{
    Q_OBJECT

public:
    SignatureFetch(QNetworkAccessManager *network, const QString &urlText, int port,
                   QObject *parent = nullptr);
    ~SignatureFetch() override;

signals:
    void fetched(const QByteArray &text);

private slots:
    void slotReadyRead();
    void slotFinished();

private:
    QNetworkReply *reply = nullptr;
    QByteArray body;
    bool tooLong = false;
};
