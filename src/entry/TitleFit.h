#pragma once

#include <QString>

class QFont;

// The title as it fits a box of `width` x `height` pixels in `font`: wrapped at
// word boundaries (anywhere within a word wider than the box), as many lines as
// fit, the last one ending in "…" when the rest does not fit. The lines are
// joined with line ends, so a label shows them as they are.
QString FittedTitle(const QString &title, const QFont &font, int width, int height);
