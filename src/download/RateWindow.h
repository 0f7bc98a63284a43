#pragma once

#include <QList>
#include <QtGlobal>

// The rate of a growing count over the last few seconds: samples of the
// count at given times, and the bytes per second between the oldest sample
// still in the window and the newest.
class RateWindow
{
public:
    explicit RateWindow(qint64 windowMs = 5000, qint64 shortestMs = 1000);

    // The count at `ms` (times never go back). A count that fell (a file
    // started again) starts the window afresh.
    void add(qint64 ms, quint64 count);
    void clear() { samples.clear(); }
    // Bytes per second, or 0 while the samples span less than the shortest
    // span (too little to tell).
    double perSecond() const;

private:
    struct Sample
    {
        qint64 ms;
        quint64 count;
    };
    QList<Sample> samples;
    qint64 windowMs;
    qint64 shortestMs;
};
