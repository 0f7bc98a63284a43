#pragma once

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The widgets of one game entry: an icon button and a title panel.
class GameEntry
{
public:
    void setupUi(QWidget *GameEntry);
    void retranslateUi(QWidget *GameEntry);

    QHBoxLayout *horizontalLayout_2;
    QPushButton *pushButton;
    QFrame *frame;
    QVBoxLayout *verticalLayout;
    QLabel *labelTitle;
};

} // namespace Ui
