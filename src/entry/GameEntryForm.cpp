#include "entry/GameEntryForm.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Written out rather than generated from a form: a layout created on its
// widget asks at once for a layout pass, and posting that request makes Qt
// search every event still queued for one to merge with. A rebuild queues
// several events per new widget, so over a whole list those searches cost
// time in the square of the number of games. A layout that is set up first
// and then given to its widget asks for nothing; showing the entry lays it out.
void Ui::GameEntry::setupUi(QWidget *GameEntry)
{
    if (GameEntry->objectName().isEmpty())
        GameEntry->setObjectName("GameEntry");
    GameEntry->resize(310, 68);
    GameEntry->setMinimumSize(QSize(310, 68));
    GameEntry->setMaximumSize(QSize(16777215, 68));
    GameEntry->setAutoFillBackground(false);
    GameEntry->setStyleSheet(QString());
    horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setSpacing(2);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setContentsMargins(2, 2, 2, 2);
    GameEntry->setLayout(horizontalLayout_2);
    pushButton = new QPushButton(GameEntry);
    pushButton->setObjectName("pushButton");
    pushButton->setMinimumSize(QSize(64, 64));
    pushButton->setMaximumSize(QSize(64, 64));
    pushButton->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton->setIconSize(QSize(64, 64));
    pushButton->setFlat(true);

    horizontalLayout_2->addWidget(pushButton);

    frame = new QFrame(GameEntry);
    frame->setObjectName("frame");
    frame->setMinimumSize(QSize(225, 0));
    frame->setAutoFillBackground(false);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout = new QVBoxLayout;
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(2, 2, 2, 2);
    frame->setLayout(verticalLayout);
    labelTitle = new QLabel(frame);
    labelTitle->setObjectName("labelTitle");
    QFont font;
    font.setPointSize(14);
    labelTitle->setFont(font);
    labelTitle->setWordWrap(true);

    verticalLayout->addWidget(labelTitle);
    // The panel's style sheet comes last, on a polished panel: a widget whose
    // style was consulted before its polish has its style sheet parsed and
    // matched all over again when polished, which made up a good part of the
    // cost of an entry.
    frame->ensurePolished();
    frame->setStyleSheet(QStringLiteral("background-color:rgb(170, 170, 127);"));

    horizontalLayout_2->addWidget(frame);

    retranslateUi(GameEntry);

    QMetaObject::connectSlotsByName(GameEntry);
}

void Ui::GameEntry::retranslateUi(QWidget *GameEntry)
{
    GameEntry->setWindowTitle(QCoreApplication::translate("GameEntry", "Form"));
    pushButton->setToolTip(QCoreApplication::translate("GameEntry", "Launch"));
    pushButton->setText(QString());
    labelTitle->setText(QCoreApplication::translate("GameEntry", "TextLabel"));
}
