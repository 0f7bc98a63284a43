/*
 * Runs modal dialogs under test control: ListLines and BoxButton find widgets by object name, and
 * ExecWithin runs exec() with a single-shot timer that rejects a dialog left open and fails with
 * its list lines. ExecPressingOk adds an OkPresser that clicks OK as soon as the button is enabled
 * while the dialog is shown.
 */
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
    // A dialog without the list yields an empty list.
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
    // The timer is a local of this call, so the captured references outlive it.
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        gaveUp = true;
        dialog.reject();
    });
    guard.start(timeoutMs);
    const int result = dialog.exec();
    // QVERIFY2 returns void on failure, so it is wrapped in a lambda inside a function returning
    // int.
    [&] { QVERIFY2(!gaveUp, qPrintable(ListLines(dialog).join(u'\n'))); }();
    return result;
}

namespace {

// Presses OK once the dialog's event loop runs and the button is enabled.
class OkPresser : public QObject
{
public:
    explicit OkPresser(QPushButton *ok) : ok(ok)
    {
        ok->installEventFilter(this);
        if (ok->isEnabled())
            pressSoon();
    }
    bool pressed = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Covers an OK button that only becomes enabled while exec() runs.
        if (watched == ok && event->type() == QEvent::EnabledChange && ok->isEnabled())
            pressSoon();
        return false;
    }

private:
    void pressSoon()
    {
        // The zero delay defers the click until the event loop runs; the state is checked again
        // because it may change before then.
        QTimer::singleShot(0, ok, [this] {
            if (!ok->isEnabled() || !ok->window()->isVisible())
                return;
            pressed = true;
            ok->click();
        });
    }
    QPushButton *ok;
};

} // namespace

int ExecPressingOk(QDialog &dialog, bool *pressedOk, int timeoutMs)
{
    QPushButton *ok = BoxButton(dialog, QDialogButtonBox::Ok);
    if (!ok) {
        [] { QFAIL("the dialog has no OK button"); }();
        return -1;
    }
    OkPresser presser(ok);
    const int result = ExecWithin(dialog, timeoutMs);
    if (pressedOk)
        *pressedOk = presser.pressed;
    return result;
}
