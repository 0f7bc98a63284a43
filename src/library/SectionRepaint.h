#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Showing a section shows every widget in it, and each one queues a request to
// repaint itself. Qt then paints each requester apart and first compares it
// with all the siblings above it, so over a full section a repaint costs time
// in the square of the number of games. Installed on the application, this
// filter turns those requests into repaints of the section's contents, which
// cover the same pixels and are merged into one.
class SectionRepaint : public QObject
{
    Q_OBJECT

public:
    SectionRepaint(const QList<QWidget *> &sections, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> sections;
};
