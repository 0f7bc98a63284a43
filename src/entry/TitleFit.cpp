#include "entry/TitleFit.h"

#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>

namespace {

// The width of a title on one line. Every rebuild of the list measures every
// title again, and shaping the text is much of an entry's cost; the width
// depends on nothing but the text and the font.
int TitleAdvance(const QFontMetrics &metrics, const QString &title, const QFont &font)
{
    static QString cachedFont;
    static QHash<QString, int> advances;
    const QString key = font.key() + u'@' + QString::number(metrics.fontDpi());
    // Bounded: past that many titles (catalogues reloaded often) it starts afresh.
    if (key != cachedFont || advances.size() > 100000) {
        advances.clear();
        cachedFont = key;
    }
    auto found = advances.constFind(title);
    if (found == advances.constEnd())
        found = advances.insert(title, metrics.horizontalAdvance(title));
    return *found;
}

} // namespace

QString FittedTitle(const QString &title, const QFont &font, int width, int height)
{
    const QFontMetrics metrics(font);
    // Most titles fit on one line; measuring that is far cheaper than a layout.
    if (!title.contains(u'\n') && TitleAdvance(metrics, title, font) <= width)
        return title;
    if (width <= 0)
        return title;

    QString text = title;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int restStart = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A label puts the font's leading between lines.
        if (!lines.isEmpty() && lines.size() * metrics.lineSpacing() + metrics.height() > height) {
            cut = true;
            break;
        }
        restStart = line.textStart();
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (cut) {
        // The last line that fits takes what is left, shortened to end in "…".
        QString rest = text.mid(restStart);
        rest.replace(QChar::LineSeparator, u' ');
        lines.last() = metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
    }
    // Broken where the layout broke them, so the label does not wrap them otherwise.
    for (QString &line : lines) {
        line.remove(QChar::LineSeparator);
        line = line.trimmed();
    }
    return lines.join(u'\n');
}
