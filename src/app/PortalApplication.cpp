/*
 * Counts open FreshWidgets scopes in a static depth and, while any is open, queues layout requests
 * without Qt's merge search; every other event keeps QApplication's compression.
 */
#include "app/PortalApplication.h"

#include <QEvent>

int FreshWidgets::depth = 0;

FreshWidgets::FreshWidgets()
{
    ++depth;
}

FreshWidgets::~FreshWidgets()
{
    --depth;
}

bool FreshWidgets::active()
{
    return depth > 0;
}

PortalApplication::PortalApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool PortalApplication::compressEvent(QEvent *event, QObject *receiver, QPostEventList *posted)
{
    if (event->type() == QEvent::LayoutRequest && FreshWidgets::active())
        return false;
    return QApplication::compressEvent(event, receiver, posted);
}
