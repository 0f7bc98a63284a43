#pragma once

#include <QByteArray>
#include <QIcon>

// An icon made from the bytes of an image file, decoded only when it is first
// drawn or asked for a pixmap. A catalogue lists thousands of games, of which
// a window shows a handful, so most icons are never decoded at all. Bytes that
// do not hold an image give an icon that is null and draws nothing, as an icon
// made from a pixmap that failed to load.
QIcon IconFromBytes(const QByteArray &bytes);
