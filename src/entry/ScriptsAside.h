#pragma once

#include <QString>

// Repair fetches a game's scripts anew. The old ones are moved aside for the
// run instead of being deleted, so that a run that fails or is cancelled (the
// server down, say) can put them back and the game still runs.
class ScriptsAside
{
public:
    // Moves `gameFolder`/scripts aside. A copy left aside by an earlier run
    // that never ended is the last one known whole: it stays the one kept.
    explicit ScriptsAside(const QString &gameFolder);

    // The run ended clean: the old scripts are no longer needed.
    void drop();
    // The run did not: whatever it put in `scripts` goes, the old ones return.
    void restore();

    // The name of the copy kept aside, beside `scripts`.
    static QString asideName();

private:
    QString scripts;
    QString aside;
    bool kept = false; // a copy stands aside
};
