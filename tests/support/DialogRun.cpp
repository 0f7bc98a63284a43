#include "DialogRun.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

QStringList ListLines(const QWidget &dialog)
{
    const auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QStringList lines;
    for (int i = 0; list && i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

QPushButton *BoxButton(const QWidget &dialog, QDialogButtonBox::StandardButton which)
{
    const auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

int ExecWithin(QDialog &dialog, int timeoutMs)
{
    bool gaveUp = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        gaveUp = true;
        dialog.reject();
    });
    guard.start(timeoutMs);
    const int result = dialog.exec();
    [&] { QVERIFY2(!gaveUp, qPrintable(ListLines(dialog).join(u'\n'))); }();
    return result;
}
