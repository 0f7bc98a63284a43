#include "entry/GameEntry.h"

#include "entry/CatalogueText.h"
#include "entry/FocusFrame.h"
#include "entry/ForwardingIconEngine.h"
#include "entry/IconBytes.h"
#include "ui_GameEntry.h"

#include <QTextDocument>

namespace {

// The game's icon, or the portal's own where the game's cannot be decoded, so
// that every game has something to click. Whether it can is only known once
// it is drawn: most icons of a long list never are.
class PlaceholderIconEngine : public ForwardingIconEngine
{
public:
    explicit PlaceholderIconEngine(const QIcon &icon) : icon(icon) {}

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("PlaceholderIconEngine"); }
    QIconEngine *clone() const override { return new PlaceholderIconEngine(*this); }

private:
    const QIcon &shown() override
    {
        if (!decided) {
            decided = true;
            // A header that reads well does not promise an image that decodes.
            if (icon.isNull() || icon.availableSizes().isEmpty())
                icon = QIcon(QStringLiteral(":/icons/org.zolportal.Portal.svg"));
        }
        return icon;
    }

    QIcon icon;
    bool decided = false;
};

} // namespace

GameEntry::GameEntry(const GameInfo &info, const QString &actionWord, QWidget *parent)
    : QWidget(parent)
{
    ui = new Ui::GameEntry;
    ui->setupUi(this);

    this->info = info;

    // A title that names an image or a style sheet reaches the tool tip as plain text.
    const QString buttonTip = actionWord + u' ' + info.title;
    ui->pushButton->setToolTip(NamesResources(info.title) ? Qt::convertFromPlainText(buttonTip)
                                                          : buttonTip);
    // A title is text, never markup; one too long for the panel ends in "…"
    // (the button's tool tip carries all of it).
    ui->labelTitle->setTextFormat(Qt::PlainText);
    ui->labelTitle->setText(info.title);
    ui->labelTitle->FitTitle(info.title);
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

    ui->pushButton->setIcon(QIcon(new PlaceholderIconEngine(IconFromBytes(info.icon))));

    ShowFocusFrame(ui->pushButton);
    ui->pushButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->pushButton, &QPushButton::customContextMenuRequested, this,
            &GameEntry::ShowContextMenu);
    connect(ui->pushButton, &QPushButton::released, this, &GameEntry::HandleButton);
}

GameEntry::~GameEntry()
{
    delete ui;
}
