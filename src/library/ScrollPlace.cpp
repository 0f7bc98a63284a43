#include "library/ScrollPlace.h"

#include "entry/GameEntry.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

ScrollPlace TopGame(const QScrollArea *area, const QList<GameEntry *> &entries)
{
    ScrollPlace place;
    place.value = area->verticalScrollBar()->value();
    if (place.value == 0)
        return place;
    for (const GameEntry *entry : entries) {
        if (entry->parentWidget() == area->widget() && entry->geometry().bottom() >= place.value) {
            place.uuid = entry->Info().uuid;
            place.offset = place.value - entry->y();
            break;
        }
    }
    return place;
}

void RestoreTopGame(QScrollArea *area, const QList<GameEntry *> &entries, const ScrollPlace &place)
{
    if (place.value == 0)
        return;
    // The entries are placed, and the scroll bar has its range, only once the
    // layout has run; the events that would run it come later.
    if (QLayout *layout = area->widget()->layout())
        layout->activate();
    int value = place.value;
    for (const GameEntry *entry : entries) {
        if (entry->parentWidget() == area->widget() && entry->Info().uuid == place.uuid) {
            value = entry->y() + place.offset;
            break;
        }
    }
    area->verticalScrollBar()->setValue(value);
}
