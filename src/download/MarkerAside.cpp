#include "download/MarkerAside.h"

#include "download/PathRules.h"
#include "download/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool IsFileOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() || info.isSymLink();
}

} // namespace

QString MarkerAside::asideName()
{
    return QStringLiteral(".game.zol.zolaside");
}

MarkerAside::MarkerAside(const QString &uuid, const QString &nickname)
{
    if (!IsGameUuidFolderName(uuid) || !IsGameFolderName(nickname))
        return;
    const QString folder = uuid + u'/' + nickname + u'/';
    marker = folder + QStringLiteral("game.zol");
    aside = folder + asideName();
}

void MarkerAside::moveAside()
{
    if (moved || marker.isEmpty())
        return;
    moved = true;
    if (!IsFileOrLink(marker))
        return;
    // Only the portal writes there (manifests may not name it): whatever
    // stands there is an older copy, and the marker in place is the newer.
    ReplaceFile(marker, aside);
}

void MarkerAside::putBack()
{
    moved = false;
    if (marker.isEmpty() || Stands(marker) || !IsFileOrLink(aside))
        return;
    ReplaceFile(aside, marker);
}

void MarkerAside::finish()
{
    putBack();
    if (!aside.isEmpty() && IsFileOrLink(aside) && Stands(marker))
        QFile::remove(aside);
}
