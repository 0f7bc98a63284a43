#pragma once

#include <QApplication>

class QPostEventList;

// The portal's application object. It differs from QApplication in one point:
// while a batch of new widgets is being built (see FreshWidgets), a layout
// request is queued without first looking for an earlier one to merge with.
//
// Qt looks for that earlier request by walking every event still queued,
// whenever the receiver has any event queued, and each new widget has its
// polish request queued. Building a list of entries therefore walked a queue
// that grew with every entry, which cost time in the square of the list's
// length. A new widget has no layout request queued to merge with, and a
// second request for a widget that is laid out already is a no-op, so the
// result is the same.
class PortalApplication : public QApplication
{
    Q_OBJECT

public:
    PortalApplication(int &argc, char **argv);

protected:
    bool compressEvent(QEvent *event, QObject *receiver, QPostEventList *posted) override;
};

// Marks the building of a batch of new widgets, for as long as it lives.
// Without a PortalApplication it changes nothing.
class FreshWidgets
{
public:
    FreshWidgets();
    ~FreshWidgets();
    FreshWidgets(const FreshWidgets &) = delete;
    FreshWidgets &operator=(const FreshWidgets &) = delete;

    static bool active();

private:
    static int depth;
};
