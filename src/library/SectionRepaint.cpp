#include "library/SectionRepaint.h"

#include <QEvent>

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
            // All of it: Qt paints only what can be seen, and a region made of
            // every widget's rectangle would grow with each request.
            section->update();
            return true;
        }
    }
    return false;
}
