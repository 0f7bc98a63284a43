#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

// An icon made from the bytes of an image file, decoded only when it is first
// drawn or asked for a pixmap. A catalogue lists thousands of games, of which
// a window shows a handful, so most icons are never decoded at all. Bytes that
// do not hold an image give an icon that is null and draws nothing, as an icon
// made from a pixmap that failed to load.
QIcon IconFromBytes(const QByteArray &bytes);

// The image an icon's bytes hold, or a null image unless they are PNG, JPEG,
// BMP, GIF or ICO stating a size of at most 1024 x 1024: a vector image can
// keep the window's thread busy for as long as it likes, and a stated size
// sets the memory a decode takes.
QImage IconImage(const QByteArray &bytes);
