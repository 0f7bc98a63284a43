#include "entry/FocusButton.h"

#include <QPainter>
#include <QPen>

FocusButton::FocusButton(QWidget *parent) : QPushButton(parent) {}

void FocusButton::paintEvent(QPaintEvent *event)
{
    // The button paints itself first; the frame goes over its picture.
    QPushButton::paintEvent(event);
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    QPainter painter(this);
    const int width = 2;
    painter.setPen(QPen(palette().color(QPalette::Highlight), width));
    painter.drawRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
}
