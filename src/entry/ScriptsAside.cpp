#include "entry/ScriptsAside.h"

#include "download/ReplaceFile.h"
#include "library/RemoveDirectory.h"

#include <QFileInfo>

QString ScriptsAside::asideName()
{
    return QStringLiteral(".scripts.zolaside");
}

ScriptsAside::ScriptsAside(const QString &gameFolder)
    : scripts(gameFolder + QStringLiteral("/scripts")), aside(gameFolder + u'/' + asideName())
{
    if (QFileInfo(aside).isDir() && !QFileInfo(aside).isSymLink()) {
        // An earlier repair stopped half-way: its scripts may be partial.
        RemoveDirectory(scripts);
        kept = true;
        return;
    }
    if (!Stands(scripts))
        return;
    if (Stands(aside))
        RemoveDirectory(aside); // not a folder of ours: a stray file or link
    // Scripts that cannot be moved stay where they are; the run checks them.
    kept = ReplaceFile(scripts, aside);
}

void ScriptsAside::drop()
{
    if (kept)
        RemoveDirectory(aside);
    kept = false;
}

void ScriptsAside::restore()
{
    if (!kept)
        return;
    if (RemoveDirectory(scripts))
        ReplaceFile(aside, scripts);
    kept = false;
}
