#pragma once

#include "download/Md5.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>

class FilePlacement;

// Receives one downloaded file: the body goes to a partial file beside the
// target (see PartialFile.h) and through an MD5 digest, and replaces the
// target only when the whole file arrived and its digest matched. The target
// is never touched before that.
//
// With a known digest, an interrupted transfer keeps its partial file, and the
// next receiver of the same target and digest can go on from its bytes.
//
// The file is on disk before it replaces the target: synced at once, or
// handed to a FilePlacement that syncs and renames many files together.
class FileReceiver
{
public:
    enum class Verdict {
        Saved,            // the target now holds what arrived (or will, see placeWith())
        TransferFailed,   // nothing written; the target is as it was
        ChecksumMismatch, // the body differed from the expected digest; target kept
        SaveFailed,       // the target could not be written; target kept
    };

    // `expectedCrc` empty means no digest to compare; otherwise it is compared
    // without regard to case. A `sizeLimit` above 0 is the file's size: a body
    // that passes it is refused at the write that does, and kept bytes beyond
    // it are dropped.
    explicit FileReceiver(const QString &localPath, const QString &expectedCrc = QString(),
                          quint64 sizeLimit = 0);
    // An unfinished transfer counts as interrupted (see interrupt()).
    ~FileReceiver();
    FileReceiver(const FileReceiver &) = delete;
    FileReceiver &operator=(const FileReceiver &) = delete;

    // A checked file goes to `placement` instead of replacing the target at
    // once; `label` names it there. The placement must outlive finish().
    void placeWith(FilePlacement *placement, const QString &label);

    // The partial file this receiver writes, or an empty string when the
    // target's name leaves no room for one (a temporary name is used then).
    QString partialPath() const { return partial; }
    // Bytes an earlier transfer of the same target and digest left behind.
    quint64 keptBytes() const { return kept; }
    // Digests up to `maxBytes` more of the kept bytes; true once all of them
    // are in the digest. Kept bytes that cannot be read are dropped.
    bool digestKept(qint64 maxBytes);

    // Begins the body at byte `offset`: keptBytes() (once digested) goes on
    // from the kept bytes, any other value starts the file from its first
    // byte and drops what was kept. The folders are made here.
    void start(quint64 offset);
    // Appends a piece of the body, starting the file from its first byte when
    // start() was not called. False once writing failed or the body passed
    // the size limit: nothing more is stored.
    bool write(QByteArrayView chunk);
    // Why write() refused: ChecksumMismatch when the body passed the size
    // limit (the file cannot be the one expected), SaveFailed otherwise.
    Verdict writeFailure() const
    {
        return pastLimit ? Verdict::ChecksumMismatch : Verdict::SaveFailed;
    }
    // True once the body passed the size limit.
    bool passedSizeLimit() const { return pastLimit; }
    // Why the file could not be stored, in words ("disk full"); empty while
    // nothing failed.
    QString saveFailureWords() const { return saveProblem; }
    // Bytes of the file so far, kept bytes included.
    quint64 received() const { return receivedBytes; }
    // Lower-case hexadecimal MD5 of those bytes.
    QString digest() const;
    // True when the body went on from kept bytes.
    bool resumed() const { return resumedFrom > 0; }
    // Called once the whole file checked out, before it takes the target's
    // place (at once, or in a placement's batch): the last moment to act
    // before the target changes.
    void setBeforeReplace(std::function<void()> callback) { beforeReplace = std::move(callback); }

    // The whole body has arrived. Only the first of finish(), interrupt() and
    // discard() has an effect; finish() after either reports TransferFailed.
    Verdict finish();
    // The transfer stopped early: the partial file stays for a later attempt
    // when its digest is known, and is removed otherwise.
    void interrupt();
    // Drops the partial file and what was kept; the target stays as it was.
    void discard();

private:
    bool openForWriting(quint64 offset);
    bool openFailed(const QString &words);
    void noteFileError();
    bool commit();
    void close();
    void removePartial();

    QString localPath;
    QString expectedCrc;
    QString partial;     // fixed name; empty: a temporary name in `file`
    QString saveProblem; // why storing failed, in words
    FilePlacement *placement = nullptr;
    QString placementLabel;
    bool resumable = false; // the partial is kept when interrupted
    QFile file;
    Md5 hash;
    QByteArray readBuffer; // for digesting kept bytes
    quint64 kept = 0;
    quint64 keptDigested = 0;
    quint64 resumedFrom = 0;
    quint64 receivedBytes = 0;
    quint64 writtenBack = 0; // bytes of the file handed to the disk's write-back
    quint64 sizeLimit = 0;   // 0: none
    bool pastLimit = false;
    bool started = false;
    bool opened = false;  // `file` is open for writing
    bool created = false; // `file` names a file this receiver wrote
    bool failed = false;
    bool done = false;
    std::function<void()> beforeReplace;
};
