#include "entry/IconBytes.h"

#include "entry/ForwardingIconEngine.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

namespace {

constexpr int largestIconSide = 1024;

// A reader for `buffer` when it holds an icon the portal decodes: a raster
// format, with a stated size within bounds. Neither needs more than the header.
bool OpenIconReader(QImageReader &reader)
{
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "bmp", "gif", "ico", "cur"};
    if (!formats.contains(reader.format()))
        return false;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > largestIconSide || size.height() > largestIconSide)
        return false;
    // Decoded as what the header said, never as what another plug-in guesses.
    reader.setFormat(reader.format());
    reader.setDecideFormatFromContent(false);
    return true;
}

class LazyIconEngine : public ForwardingIconEngine
{
public:
    explicit LazyIconEngine(const QByteArray &bytes) : bytes(bytes) {}

    // Asked when a button measures itself, for every entry: the header tells
    // whether there is an image at all without decoding it; a decode that
    // failed settles it.
    bool isNull() override
    {
        if (tried)
            return icon.isNull();
        if (!headerRead) {
            headerRead = true;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            hasImageHeader = OpenIconReader(reader);
        }
        return !hasImageHeader && shown().isNull();
    }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon &shown() override
    {
        if (!tried) {
            tried = true;
            const QImage image = IconImage(bytes);
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
            bytes.clear();
        }
        return icon;
    }

    QByteArray bytes;
    QIcon icon;
    bool tried = false;
    bool headerRead = false;
    bool hasImageHeader = false;
};

} // namespace

QIcon IconFromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QIcon();
    return QIcon(new LazyIconEngine(bytes));
}

QImage IconImage(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!OpenIconReader(reader))
        return QImage();
    return reader.read();
}
