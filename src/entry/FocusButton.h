#pragma once

#include <QPushButton>

// A game entry's button. It draws a frame over itself while it has the
// keyboard focus and the keyboard moved it there: a flat icon button shows
// none of its own.
class FocusButton : public QPushButton
{
public:
    explicit FocusButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
