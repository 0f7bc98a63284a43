#include "entry/GameEntry.h"

#include "entry/IconBytes.h"
#include "ui_GameEntry.h"

GameEntry::GameEntry(const GameInfo &info, const QString &actionWord, QWidget *parent)
    : QWidget(parent)
{
    ui = new Ui::GameEntry;
    ui->setupUi(this);

    this->info = info;

    ui->pushButton->setToolTip(actionWord + u' ' + info.title);
    ui->labelTitle->setText(info.title);
    // The form fixes the entry's height, so the title's height for a given
    // width never matters: the text still wraps when painted, but the layouts
    // no longer lay out every title of the list again for each width they try.
    QSizePolicy titlePolicy = ui->labelTitle->sizePolicy();
    titlePolicy.setHeightForWidth(false);
    ui->labelTitle->setSizePolicy(titlePolicy);
    // The paragraph tag makes the tool tip rich text; the style keeps the
    // description's line breaks and runs of blanks.
    ui->labelTitle->setToolTip(QStringLiteral("<p style='white-space:pre'>") + info.description);

    // Bytes that are no image give a null icon: the button just shows no picture.
    ui->pushButton->setIcon(IconFromBytes(info.icon));

    ui->pushButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->pushButton, &QPushButton::customContextMenuRequested, this,
            &GameEntry::ShowContextMenu);
    connect(ui->pushButton, &QPushButton::released, this, &GameEntry::HandleButton);
}

GameEntry::~GameEntry()
{
    delete ui;
}
