#pragma once

#include <QDialogButtonBox>
#include <QStringList>

class QDialog;
class QPushButton;
class QWidget;

// The texts of the download dialog's list ("listWidget"), in order.
QStringList ListLines(const QWidget &dialog);

// A standard button of the dialog's "buttonBox", or null.
QPushButton *BoxButton(const QWidget &dialog, QDialogButtonBox::StandardButton which);

// Runs the dialog with exec(). A dialog still open after `timeoutMs` is
// rejected and the test fails with its lines; returns exec()'s result.
int ExecWithin(QDialog &dialog, int timeoutMs = 30000);

// ExecWithin that also presses OK as soon as it is enabled, the way a player
// ends a run that stays open (one that lost files waits even when it would
// close itself). `pressedOk` tells whether OK had to be pressed.
int ExecPressingOk(QDialog &dialog, bool *pressedOk = nullptr, int timeoutMs = 30000);
