#include "download/RateWindow.h"

RateWindow::RateWindow(qint64 windowMs, qint64 shortestMs)
    : windowMs(windowMs), shortestMs(shortestMs)
{
}

void RateWindow::add(qint64 ms, quint64 count)
{
    if (!samples.isEmpty() && (count < samples.last().count || ms < samples.last().ms))
        samples.clear();
    samples.append({ms, count});
    // Keep one sample at or before the window's start, so that the span
    // covers the whole window once the run is long enough.
    while (samples.size() > 2 && samples.at(1).ms <= ms - windowMs)
        samples.removeFirst();
}

double RateWindow::perSecond() const
{
    if (samples.size() < 2)
        return 0.0;
    const Sample &first = samples.first();
    const Sample &last = samples.last();
    const qint64 span = last.ms - first.ms;
    if (span < shortestMs || span <= 0)
        return 0.0;
    return double(last.count - first.count) * 1000.0 / double(span);
}
