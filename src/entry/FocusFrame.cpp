/*
 * Draws a keyboard-focus frame onto a widget from outside it. An event filter parented to the
 * widget catches its paint events. Only while the widget has focus that the keyboard gave it, the
 * filter lets the widget paint itself and then strokes a highlight-coloured frame on top.
 */
#include "entry/FocusFrame.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace {

class FocusFrame : public QObject
{
public:
    explicit FocusFrame(QWidget *widget) : QObject(widget) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->hasFocus() || !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return false;
        // The widget paints itself first; the frame goes over its picture.
        static_cast<QObject *>(widget)->event(event);
        QPainter painter(widget);
        const int width = 2;
        painter.setPen(QPen(widget->palette().color(QPalette::Highlight), width));
        // The 2-pixel pen is centred on the path, so insetting the rectangle by 1 on each side
        // keeps the whole stroke inside the widget.
        painter.drawRect(
            QRectF(widget->rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
        // True stops the paint event, already handled above, from reaching the widget a second
        // time.
        return true;
    }
};

} // namespace

void ShowFocusFrame(QWidget *widget)
{
    widget->installEventFilter(new FocusFrame(widget));
}
