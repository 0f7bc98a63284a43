#include "download/PacedList.h"

#include <QListWidget>

namespace {

// A run of small files adds lines far faster than anyone can read them; the
// list is repainted at most this often, which keeps painting off the run's path.
const int refreshIntervalMs = 40;

} // namespace

PacedList::PacedList(QListWidget *list) : QObject(list), list(list)
{
    // Every line is one line of text, so the list need not measure each one.
    list->setUniformItemSizes(true);
    timer.setSingleShot(true);
    timer.setInterval(refreshIntervalMs);
    connect(&timer, &QTimer::timeout, this, &PacedList::flush);
}

int PacedList::add(const QString &text)
{
    pending.append(text);
    schedule();
    return list->count() + int(pending.size()) - 1;
}

void PacedList::insert(int index, const QString &text)
{
    const int shown = list->count();
    if (index >= shown) {
        pending.insert(qMin<qsizetype>(index - shown, pending.size()), text);
    } else {
        list->insertItem(index, text);
    }
    schedule();
}

QString PacedList::text(int index) const
{
    const int shown = list->count();
    if (index >= shown)
        return pending.value(index - shown);
    const QListWidgetItem *item = list->item(index);
    return item ? item->text() : QString();
}

void PacedList::setText(int index, const QString &text)
{
    const int shown = list->count();
    if (index >= shown) {
        if (index - shown < pending.size())
            pending[index - shown] = text;
    } else if (QListWidgetItem *item = list->item(index)) {
        item->setText(text);
        schedule();
    }
}

void PacedList::schedule()
{
    if (timer.isActive())
        return;
    list->setUpdatesEnabled(false);
    timer.start();
}

void PacedList::flush()
{
    timer.stop();
    if (!pending.isEmpty()) {
        list->addItems(pending);
        pending.clear();
    }
    list->setUpdatesEnabled(true);
    list->scrollToBottom();
}
