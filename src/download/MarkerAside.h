#pragma once

#include <QString>

// A game counts as installed while its marker game.zol stands in its folder.
// A run that replaces files of an installed game moves the marker aside
// before the first of them, so that a run that ends half-way (cancelled, a
// file lost) leaves the game under "Download" with its files kept; only a
// clean run brings the marker back. The copy aside is never deleted before
// then: a later run puts it back and checks it like any file, so it is
// fetched only when it differs.
class MarkerAside
{
public:
    // `uuid`/`nickname` is the game's folder; names that cannot be one leave
    // the marker alone.
    MarkerAside(const QString &uuid, const QString &nickname);

    // Before a file of the run takes its place. Moves the marker once, until
    // putBack(); nothing standing there (a first install) is fine.
    void moveAside();
    // Every other file arrived: the copy aside, of this run or of an earlier
    // one that never ended clean, becomes the marker again, to be checked
    // against the manifest. A marker that stands there already stays.
    void putBack();
    // The run ended clean: the copy aside comes back when no marker stands
    // there (the manifest lists none), and is dropped when one does (the
    // marker was fetched anew).
    void finish();

    // The name of the copy kept aside, beside game.zol.
    static QString asideName();

private:
    QString marker;
    QString aside;
    bool moved = false; // moved aside in this run, not put back since
};
