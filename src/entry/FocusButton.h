#pragma once

#include <QPushButton>

// A game entry's button. It draws a frame over itself while it has the
// keyboard focus and the keyboard moved it there: a flat icon button shows
// none of its own.
// Its size hint skips measuring a stand-in text that an icon button without
// text never uses: shaping it was a twentieth of laying a long list out.
class FocusButton : public QPushButton
{
public:
    explicit FocusButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
