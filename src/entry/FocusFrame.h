#pragma once

class QWidget;

// Draws a frame over the widget while it has the keyboard focus and the
// keyboard moved it there: a flat icon button shows none of its own.
void ShowFocusFrame(QWidget *widget);
