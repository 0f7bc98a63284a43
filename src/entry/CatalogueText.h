#pragma once

#include <QString>

// Titles and descriptions come from the catalogue and are shown as rich text,
// which keeps their formatting. But rich text may name images and style sheets
// that Qt then reads, files and devices among them; such a text is shown as
// the plain text it is instead.

// Whether showing `text` as rich text would load anything it names: an image,
// a background image or a style sheet (a data: URL included).
bool NamesResources(const QString &text);
