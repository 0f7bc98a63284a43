#include "library/SectionRepaint.h"

#include <QEvent>

namespace {

bool InView(QWidget *section, QWidget *widget)
{
    QWidget *viewport = section->parentWidget();
    if (!viewport)
        return true;
    return viewport->rect().intersects(QRect(widget->mapTo(viewport, QPoint()), widget->size()));
}

} // namespace

SectionRepaint::SectionRepaint(const QList<QWidget *> &sections, QObject *parent) : QObject(parent)
{
    for (QWidget *section : sections)
        this->sections.append(section);
}

bool SectionRepaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateLater || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    for (const QPointer<QWidget> &section : std::as_const(sections)) {
        if (section && widget != section && section->isAncestorOf(widget)) {
            // Qt leaves an opaque child (the title panel) out of its parent's
            // repaint, so whatever can be seen keeps its own request.
            if (InView(section, widget))
                return false;
            // All of it: Qt paints only what can be seen, and a region made of
            // every widget's rectangle would grow with each request.
            section->update();
            return true;
        }
    }
    return false;
}
