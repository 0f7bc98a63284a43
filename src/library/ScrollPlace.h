#pragma once

#include <QList>
#include <QString>

class GameEntry;
class QScrollArea;

// How far a section is scrolled, told by the game at its top, so that a
// rebuild does not send the player back to the first game.
struct ScrollPlace
{
    QString uuid;   // the game at the top; empty when the section is not scrolled
    int offset = 0; // how far into that game's entry the view begins
    int value = 0;  // the scroll bar's value, for when that game left the section
};

// The place of `area`, among `entries` (those of both sections).
ScrollPlace TopGame(const QScrollArea *area, const QList<GameEntry *> &entries);
// Lays the section out and scrolls it back to `place`: to the same game when
// the section still lists it, else to the same height.
void RestoreTopGame(QScrollArea *area, const QList<GameEntry *> &entries, const ScrollPlace &place);
