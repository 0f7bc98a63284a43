#pragma once

#include <QLabel>

// The title label of a game entry: a QLabel whose size hints for a given text
// and font are worked out once for all entries. Each rebuild of the list makes
// a new label per game and lays every one out; the hints of a word-wrapped
// label shape its text three times, which was a fifth of the rebuild.
// The hints are those QLabel gives; only the work is shared.
class TitleLabel : public QLabel
{
public:
    explicit TitleLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    struct Hints
    {
        QSize size;
        QSize minimum;
    };
    Hints SharedHints() const;
};
