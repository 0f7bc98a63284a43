#include "entry/CatalogueText.h"

#include <QTextDocument>
#include <QTextFormat>
#include <QVariant>

namespace {

// Parses rich text without loading anything, and notes whether it asked.
class InertDocument : public QTextDocument
{
public:
    bool asked = false;

protected:
    QVariant loadResource(int, const QUrl &) override
    {
        asked = true;
        return QVariant(QByteArray());
    }
};

} // namespace

bool NamesResources(const QString &text)
{
    // No tag, nothing named: the common case costs no parse.
    if (!text.contains(u'<'))
        return false;
    InertDocument document;
    document.setHtml(text);
    if (document.asked)
        return true;
    const QList<QTextFormat> formats = document.allFormats();
    for (const QTextFormat &format : formats) {
        if (format.isImageFormat() || format.hasProperty(QTextFormat::BackgroundImageUrl))
            return true;
    }
    return false;
}
