/*
 * Lists the files of a folder to publish, then fills in their hashes and sizes. ScanTree walks the
 * folder once and fails the whole scan at the first name that breaks either path rule; otherwise
 * it returns the entries sorted by path. HashFiles then fills `crc` and `size` in place on that
 * list. Both functions report failure as a false result with a message in `error`.
 */
#include "PublishTree.h"

#include "FetchableName.h"
#include "download/FileHash.h"
#include "download/PathRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

QString FolderPath(const QString &path)
{
    // absolutePath alone keeps "." and ".." segments and cleanPath removes them, so "a/../b"
    // relative to /srv becomes "/srv/b".
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool ScanTree(const QString &root, const QStringList &skip, QList<PublishedFile> *files,
              QString *error)
{
    // The list is cleared first, so after a failure it holds only the files accepted before the
    // bad name.
    files->clear();
    // The iterator hands back paths in the form of its root, and a relative
    // path would come back unchanged from relativeFilePath.
    const QDir base(FolderPath(root));
    // Symbolic links to files are published with their target's contents; links
    // to folders are not followed, so a link cycle cannot make the scan endless.
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolutePath = it.next();
        const QString path = base.relativeFilePath(absolutePath);
        // `skip` is matched against the whole relative path, so an entry "x" leaves out only a
        // file named x at the top of the folder.
        if (skip.contains(path))
            continue;
        if (!IsSafeRelativePath(path)) {
            *error = QStringLiteral("unsafe file name \"%1\" in %2: the portal would skip it "
                                    "(rename it without \"\\\", \":\" or control characters)")
                         .arg(VisibleName(path), QDir::toNativeSeparators(root));
            return false;
        }
        const QString reason = UnfetchableReason(path);
        if (!reason.isEmpty()) {
            *error = QStringLiteral("file name \"%1\" in %2 cannot be fetched by the portal: %3 "
                                    "(rename it without %4)")
                         .arg(VisibleName(path), QDir::toNativeSeparators(root), reason,
                              UnfetchableCharacters());
            return false;
        }
        files->append({path, absolutePath, QString(), 0});
    }
    // QString's operator< compares UTF-16 code units, so the order does not depend on the locale.
    std::sort(files->begin(), files->end(),
              [](const PublishedFile &a, const PublishedFile &b) { return a.path < b.path; });
    return true;
}

bool HashFiles(QList<PublishedFile> *files, const HashProgress &progress, QString *error)
{
    const qsizetype total = files->size();
    for (qsizetype i = 0; i < total; ++i) {
        PublishedFile &file = (*files)[i];
        file.crc = fileHash(file.absolutePath);
        // An empty hash is how fileHash reports an unreadable file. The files before this one keep
        // the crc and size already filled in.
        if (file.crc.isEmpty()) {
            *error =
                QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(file.absolutePath));
            return false;
        }
        file.size = quint64(QFileInfo(file.absolutePath).size());
        if (progress)
            progress(i + 1, total);
    }
    return true;
}
