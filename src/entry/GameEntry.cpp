#include "entry/GameEntry.h"

#include "entry/CatalogueText.h"
#include "entry/IconBytes.h"
#include "ui_GameEntry.h"

#include <QTextDocument>

GameEntry::GameEntry(const GameInfo &info, const QString &actionWord, QWidget *parent)
    : QWidget(parent)
{
    ui = new Ui::GameEntry;
    ui->setupUi(this);

    this->info = info;

    // A title that names an image or a style sheet is shown as plain text.
    const bool plainTitle = NamesResources(info.title);
    const QString buttonTip = actionWord + u' ' + info.title;
    ui->pushButton->setToolTip(plainTitle ? Qt::convertFromPlainText(buttonTip) : buttonTip);
    if (plainTitle)
        ui->labelTitle->setTextFormat(Qt::PlainText);
    ui->labelTitle->setText(info.title);
    // The form fixes the entry's height, so the title's height for a given
    // width never matters: the text still wraps when painted, but the layouts
    // no longer lay out every title of the list again for each width they try.
    QSizePolicy titlePolicy = ui->labelTitle->sizePolicy();
    titlePolicy.setHeightForWidth(false);
    ui->labelTitle->setSizePolicy(titlePolicy);
    // The paragraph tag makes the tool tip rich text; the style keeps the
    // description's line breaks and runs of blanks.
    ui->labelTitle->setToolTip(NamesResources(info.description)
                                   ? Qt::convertFromPlainText(info.description, Qt::WhiteSpacePre)
                                   : QStringLiteral("<p style='white-space:pre'>") +
                                         info.description);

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
