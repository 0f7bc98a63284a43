#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QListWidget;

// The download dialog's lines. A run of small files adds lines far faster than
// anyone can read them, and every new line makes the list lay out all its
// lines again; so new lines and rewrites are gathered and reach the screen at
// most once per refresh interval, together.
class PacedList : public QObject
{
public:
    explicit PacedList(QListWidget *list);

    // Adds a line at the end; returns its index.
    int add(const QString &text);
    // Puts a line at `index` (at most the number of lines), moving the lines
    // from there on down by one.
    void insert(int index, const QString &text);
    // The line at `index`, shown or still pending; empty when there is none.
    QString text(int index) const;
    void setText(int index, const QString &text);
    // Puts every pending line in the list now, repaints it and shows its end.
    void flush();

private:
    void schedule();

    QListWidget *list;
    QTimer timer;
    QStringList pending; // added since the last refresh, not yet in the list
};
