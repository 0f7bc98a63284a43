#include "entry/FocusButton.h"

#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionButton>

FocusButton::FocusButton(QWidget *parent) : QPushButton(parent) {}

QSize FocusButton::sizeHint() const
{
    // With text or a menu, or without an icon, QPushButton's own.
    if (!text().isEmpty() || icon().isNull() || menu())
        return QPushButton::sizeHint();
    // What QPushButton works out for an icon alone: the icon and its margin,
    // in the style's frame for a push button.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize contents(option.iconSize.width() + 4, option.iconSize.height());
    option.rect.setSize(contents);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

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
