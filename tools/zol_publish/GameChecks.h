#pragma once

#include <QByteArray>
#include <QString>

// What `zol_publish game` checks in the files a game row is made from.

// The description's bytes as the portal shows them (one Latin-1 character per
// byte): UTF-8 text is stored in Latin-1, any other text as it is. Fails on a
// character beyond Latin-1.
bool DescriptionBytes(const QByteArray &file, const QString &path, QByteArray *bytes,
                      QString *error);

// Fails unless Qt decodes `bytes` as an image, as the portal does to show the icon.
bool CheckIcon(const QByteArray &bytes, const QString &path, QString *error);

// Fails unless `<webRoot>/<nickname>/game.zol` names `uuid` in its first
// settings row (letter case aside), the portal's test of an installed game.
// The error tells how to write the marker.
bool CheckMarker(const QString &webRoot, const QString &nickname, const QString &uuid,
                 QString *error);

// Whether `manifestPath` lists `markerPath` as game.zol for the portal's
// platform with the marker's present digest; otherwise the portal never
// downloads that marker.
bool ManifestListsMarker(const QString &manifestPath, const QString &markerPath);
