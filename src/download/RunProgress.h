#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// The bytes of a whole download run, for the row under the dialog's list.
// The run counts what must be fetched: a file without a local copy, or with
// one of another size, counts from the moment it is queued, any other once
// its check found it different. Bytes an earlier run kept count as done. A
// run that fetches no game or client file counts the bytes it verified instead.
class RunProgress
{
public:
    // A file joined the queue. `present`: a local copy exists, of
    // `presentSize` bytes; `acceptedAsIs`: a present copy is kept unread
    // (an editable file of a patch).
    void queued(const QString &key, quint64 size, bool present, quint64 presentSize,
                bool acceptedAsIs);
    // The local copy was accepted.
    void verified(const QString &key);
    // The file is being fetched.
    void fetching(const QString &key);
    // Bytes of the file so far, kept bytes included.
    void arrived(const QString &key, quint64 bytes);
    // The file's transfer ended; a failed file's bytes are no longer done.
    void ended(const QString &key, bool failed);
    // The run is over; `clean` when every file is in place.
    void finish(bool clean);

    // True while no file of a known size is to be fetched (the manifest,
    // whose size nobody knows, does not count): the figures are verified bytes.
    bool verifying() const { return fetchSized == 0; }
    quint64 doneBytes() const { return verifying() ? checkDone : fetchDone; }
    quint64 totalBytes() const { return verifying() ? checkTotal : fetchTotal; }
    // Thousandths of the total that are done; 1000 only after a clean run.
    int permille() const;
    bool finished() const { return over; }

private:
    struct Entry
    {
        quint64 size = 0;
        quint64 received = 0;
        bool fetched = false;  // counts toward fetchTotal
        bool checked = false;  // counts toward checkTotal
        bool verified = false; // counts toward checkDone
        bool failed = false;
    };
    static quint64 fetchShare(const Entry &entry);
    void countFetch(Entry &entry);
    void uncountFetch(Entry &entry);

    QHash<QString, Entry> entries;
    quint64 fetchTotal = 0; // sizes of the files to fetch, or what arrived when larger
    quint64 fetchDone = 0;  // bytes of them that arrived, failed files left out
    quint64 checkTotal = 0; // sizes of the files to check
    quint64 checkDone = 0;  // of them verified
    int fetchSized = 0;     // files to fetch whose size is known
    bool over = false;
    bool clean = false;
};

// "12.4 of 301.0 MB": both in the unit that suits `total` (bytes, kB, MB,
// GB, powers of 1000), cut, not rounded, to one decimal, so that equal
// amounts read alike and the done part never reads as more than it is.
QString AmountText(quint64 done, quint64 total);
// "2.1 MB/s".
QString RateText(double bytesPerSecond);
// "45 s left", "2 min left", "1 h 5 min left"; empty without a rate.
QString TimeLeftText(quint64 remaining, double bytesPerSecond);
// The row's text: the amounts ("verified" after them in a run that only
// verifies), then the rate and the time left while the run goes on and a rate
// is known. Empty while there is nothing to count.
QString RunProgressText(const RunProgress &progress, double bytesPerSecond);
