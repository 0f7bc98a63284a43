/*
 * Keeps per-file entries keyed by path, plus running sums that the queue events update, and
 * formats them into the row's text. An entry counts toward the fetch sums, the check sums or
 * neither, and is moved between them by countFetch, uncountFetch and the checked flag. Each change
 * subtracts an entry's old share before adding its new one, so the sums stay equal to the totals
 * over all entries. The text helpers pick a unit from the total and cut figures to one decimal.
 */
#include "download/RunProgress.h"

#include <cmath>

void RunProgress::queued(const QString &key, quint64 size, bool present, quint64 presentSize,
                         bool acceptedAsIs)
{
    // A key queued twice is counted only once.
    if (entries.contains(key))
        return;
    Entry &entry = entries[key];
    entry.size = size;
    // Absent, or not of the listed size: it will be fetched whatever its digest.
    if (!present || (size > 0 && presentSize != size && !acceptedAsIs)) {
        countFetch(entry);
        return;
    }
    entry.checked = true;
    checkTotal += size;
}

void RunProgress::verified(const QString &key)
{
    const auto found = entries.find(key);
    if (found == entries.end() || found->verified)
        return;
    uncountFetch(*found);
    if (!found->checked) {
        found->checked = true;
        checkTotal += found->size;
    }
    found->verified = true;
    checkDone += found->size;
}

void RunProgress::fetching(const QString &key)
{
    auto found = entries.find(key);
    // A file fetched without being queued, such as the manifest, gets a fresh entry of size 0,
    // which adds nothing to fetchSized.
    if (found == entries.end())
        found = entries.insert(key, Entry());
    if (found->checked) {
        found->checked = false;
        checkTotal -= found->size;
    }
    countFetch(*found);
}

void RunProgress::arrived(const QString &key, quint64 bytes)
{
    const auto found = entries.find(key);
    if (found == entries.end() || !found->fetched || found->failed)
        return;
    // For example, with size 100 and 150 bytes received, the share moves from 100 to 150, so the
    // total grows with bytes past the listed size.
    fetchTotal -= fetchShare(*found);
    fetchDone -= found->received;
    found->received = bytes;
    fetchTotal += fetchShare(*found);
    fetchDone += found->received;
}

void RunProgress::ended(const QString &key, bool failed)
{
    const auto found = entries.find(key);
    // Only a failure changes the counts: the file's share stays in fetchTotal while its bytes
    // leave fetchDone.
    if (found == entries.end() || !found->fetched || found->failed || !failed)
        return;
    found->failed = true;
    fetchDone -= found->received;
}

void RunProgress::finish(bool cleanRun)
{
    over = true;
    clean = cleanRun;
}

int RunProgress::permille() const
{
    const quint64 total = totalBytes();
    const quint64 done = doneBytes();
    if (over && clean)
        return 1000;
    if (total == 0)
        return 0;
    // Truncates and caps at 999: 9999 of 10000 bytes gives 999.9, which reads 999, so a run never
    // shows full before it finishes clean.
    const int share = int(double(qMin(done, total)) * 1000.0 / double(total));
    return qMin(share, 999);
}

quint64 RunProgress::fetchShare(const Entry &entry)
{
    return qMax(entry.size, entry.received);
}

void RunProgress::countFetch(Entry &entry)
{
    if (entry.fetched)
        return;
    entry.fetched = true;
    if (entry.size > 0)
        ++fetchSized;
    entry.failed = false;
    fetchTotal += fetchShare(entry);
    fetchDone += entry.received;
}

void RunProgress::uncountFetch(Entry &entry)
{
    if (!entry.fetched)
        return;
    entry.fetched = false;
    if (entry.size > 0)
        --fetchSized;
    fetchTotal -= fetchShare(entry);
    // A failed entry's bytes already left fetchDone in ended.
    if (!entry.failed)
        fetchDone -= entry.received;
    entry.received = 0;
}

namespace {

struct Unit
{
    double divisor;
    const char *name;
};

Unit UnitFor(double bytes)
{
    if (bytes < 1000.0)
        return {1.0, "bytes"};
    if (bytes < 1000.0 * 1000.0)
        return {1000.0, "kB"};
    if (bytes < 1000.0 * 1000.0 * 1000.0)
        return {1000.0 * 1000.0, "MB"};
    return {1000.0 * 1000.0 * 1000.0, "GB"};
}

QString Figure(double bytes, const Unit &unit)
{
    if (unit.divisor == 1.0)
        return QString::number(quint64(bytes));
    // Cut to one decimal: 300.96 MB reads 300.9 until it is 301.0.
    const double tenths = std::floor(bytes / unit.divisor * 10.0 + 1e-9);
    return QString::number(tenths / 10.0, 'f', 1);
}

} // namespace

QString AmountText(quint64 done, quint64 total)
{
    const Unit unit = UnitFor(double(total));
    return Figure(double(done), unit) + QStringLiteral(" of ") + Figure(double(total), unit) +
           u' ' + QString::fromLatin1(unit.name);
}

QString RateText(double bytesPerSecond)
{
    const Unit unit = UnitFor(bytesPerSecond);
    return Figure(bytesPerSecond, unit) + u' ' + QString::fromLatin1(unit.name) +
           QStringLiteral("/s");
}

QString TimeLeftText(quint64 remaining, double bytesPerSecond)
{
    // The test is also false for NaN, so a missing rate gives no time left.
    if (!(bytesPerSecond > 0.0))
        return QString();
    // Whole units, rounded up: a few seconds short of done is not "0 s".
    const double seconds = std::ceil(double(remaining) / bytesPerSecond);
    if (seconds < 60.0)
        return QStringLiteral("%1 s left").arg(qint64(seconds));
    // Minutes are rounded up again: 3700 s is 61.7 minutes, shown as 62, which reads "1 h 2 min
    // left".
    const qint64 minutes = qint64(std::ceil(seconds / 60.0));
    if (minutes < 60)
        return QStringLiteral("%1 min left").arg(minutes);
    return QStringLiteral("%1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

QString RunProgressText(const RunProgress &progress, double bytesPerSecond)
{
    const quint64 total = progress.totalBytes();
    if (total == 0 && progress.verifying())
        return QString();
    QString text = AmountText(progress.doneBytes(), total);
    if (progress.verifying())
        text += QStringLiteral(" verified");
    if (progress.finished() || !(bytesPerSecond > 0.0))
        return text;
    text += QStringLiteral(", ") + RateText(bytesPerSecond);
    const quint64 done = qMin(progress.doneBytes(), total);
    const QString left = TimeLeftText(total - done, bytesPerSecond);
    if (!left.isEmpty())
        text += QStringLiteral(", ") + left;
    return text;
}
