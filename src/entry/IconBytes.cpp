#include "entry/IconBytes.h"

#include <QBuffer>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace {

class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(const QByteArray &bytes) : bytes(bytes) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return decoded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return decoded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return decoded().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return decoded().availableSizes(mode, state);
    }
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
            hasImageHeader = QImageReader(&buffer).size().isValid();
        }
        return !hasImageHeader && decoded().isNull();
    }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon &decoded()
    {
        if (!tried) {
            tried = true;
            QPixmap picture;
            picture.loadFromData(bytes);
            icon.addPixmap(picture, QIcon::Normal, QIcon::Off);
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
