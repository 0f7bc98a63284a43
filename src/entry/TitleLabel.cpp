/*
 * Provides a QLabel for game titles that rewraps its title to fit its contents box, plus size
 * hints shared between labels. FitTitle only stores the title and turns fitting on; each later
 * resize or font change refits, setting text only when the fitted result differs. Size hints of
 * plain-text labels are cached in one process-wide hash, keyed by every property they depend on,
 * so identical entries of a long list compute QLabel's hints once.
 */
#include "entry/TitleLabel.h"

#include "entry/TitleFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>

#include <tuple>

namespace {

// Everything QLabel's hints of a plain-text label depend on.
struct HintKey
{
    QString text;
    QFont font;
    int dpi = 0;
    int alignment = 0;
    bool wordWrap = false;
    int textFormat = 0;
    int indent = 0;
    int margin = 0;
    int frameWidth = 0;
    int direction = 0;
    int interaction = 0;
    bool buddy = false;
    QMargins contents;
    QSize minimum;
    QSize maximum;

    auto Tied() const
    {
        return std::tie(text, font, dpi, alignment, wordWrap, textFormat, indent, margin,
                        frameWidth, direction, interaction, buddy, contents, minimum, maximum);
    }
    bool operator==(const HintKey &other) const { return Tied() == other.Tied(); }
};

size_t qHash(const HintKey &key, size_t seed = 0)
{
    // Only some fields are hashed. Equal keys still hash equal, and operator== compares every
    // field.
    return qHashMulti(seed, key.text, key.font, key.dpi, key.alignment, key.minimum.width(),
                      key.maximum.width());
}

// The hints worked out so far. They hold fonts, which go before the
// application does.
QHash<HintKey, TitleLabel::Hints> *sharedHints = nullptr;

void DropSharedHints()
{
    delete sharedHints;
    sharedHints = nullptr;
}

} // namespace

TitleLabel::TitleLabel(QWidget *parent) : QLabel(parent) {}

void TitleLabel::FitTitle(const QString &title)
{
    this->title = title;
    fitting = true;
}

void TitleLabel::resizeEvent(QResizeEvent *event)
{
    Refit();
    QLabel::resizeEvent(event);
}

void TitleLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        Refit();
    QLabel::changeEvent(event);
}

void TitleLabel::Refit()
{
    if (!fitting)
        return;
    const QRect box = contentsRect();
    const QString text = FittedTitle(title, font(), box.width(), box.height());
    // Unchanged text is not set again, so a resize that keeps the same lines causes no further
    // label update.
    if (text != this->text())
        setText(text);
}

QSize TitleLabel::sizeHint() const
{
    return SharedHints().size;
}

QSize TitleLabel::minimumSizeHint() const
{
    return SharedHints().minimum;
}

TitleLabel::Hints TitleLabel::SharedHints() const
{
    // What QLabel does first: polishing may set the font.
    ensurePolished();
    // A label that shows more than plain text keeps QLabel's own hints.
    if (!pixmap().isNull() || textFormat() != Qt::PlainText || text().isEmpty())
        return {QLabel::sizeHint(), QLabel::minimumSizeHint()};

    HintKey key;
    key.text = text();
    key.font = font();
    key.dpi = fontMetrics().fontDpi();
    key.alignment = int(alignment());
    key.wordWrap = wordWrap();
    key.textFormat = int(textFormat());
    key.indent = indent();
    key.margin = margin();
    key.frameWidth = frameWidth();
    key.direction = int(layoutDirection());
    key.interaction = int(textInteractionFlags());
    key.buddy = buddy() != nullptr;
    key.contents = contentsMargins();
    key.minimum = minimumSize();
    key.maximum = maximumSize();

    if (!sharedHints) {
        sharedHints = new QHash<HintKey, Hints>;
        // Registered once, on first use, so the hash is freed as the application object is
        // destroyed.
        qAddPostRoutine(DropSharedHints);
    }
    auto found = sharedHints->constFind(key);
    if (found != sharedHints->constEnd())
        return *found;
    // Bounded: past that many titles (catalogues reloaded often) it starts afresh.
    if (sharedHints->size() > 100000)
        sharedHints->clear();
    // On a miss, QLabel's own hints are computed once and stored for every later label with the
    // same key.
    const Hints hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
    sharedHints->insert(key, hints);
    return hints;
}
