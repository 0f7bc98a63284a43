#pragma once

#include <QLabel>

// The title label of a game entry: a QLabel that shows a title fitted to its
// box, and whose size hints for a given text and font are worked out once for
// all entries. Each rebuild of the list makes
// a new label per game and lays every one out; the hints of a word-wrapped
// label shape its text three times, which was a fifth of the rebuild.
// The hints are those QLabel gives; only the work is shared.
class TitleLabel : public QLabel
{
public:
    explicit TitleLabel(QWidget *parent = nullptr);

    // Keeps the text the fitted form of `title` (FittedTitle) whenever the
    // label is resized or its font changes.
    void FitTitle(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

public:
    struct Hints
    {
        QSize size;
        QSize minimum;
    };

private:
    void Refit();
    Hints SharedHints() const;

    QString title;
    bool fitting = false;
};
