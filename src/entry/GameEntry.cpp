#include "entry/GameEntry.h"

#include "entry/CatalogueText.h"
#include "entry/ForwardingIconEngine.h"
#include "entry/IconBytes.h"
#include "ui_GameEntry.h"

#include <QPalette>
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

// The title panel's colours, khaki with its shades and black text, stay dark
// on light in any desktop theme. Made once: building a palette role by role
// for each entry of a long list costs more than the panel's other settings.
const QPalette &PanelPalette()
{
    static const QPalette palette = [] {
        QPalette panel;
        const QBrush text(QColor(0, 0, 0));
        const QBrush khaki(QColor(170, 170, 127));
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // Disabled text keeps the theme's grey.
            if (group != QPalette::Disabled) {
                panel.setBrush(group, QPalette::WindowText, text);
                panel.setBrush(group, QPalette::Text, text);
            }
            panel.setBrush(group, QPalette::Button, khaki);
            panel.setBrush(group, QPalette::Light, QColor(195, 195, 146));
            panel.setBrush(group, QPalette::Midlight, QColor(182, 182, 136));
            panel.setBrush(group, QPalette::Dark, QColor(113, 113, 85));
            panel.setBrush(group, QPalette::Base, khaki);
            panel.setBrush(group, QPalette::Window, khaki);
            panel.setBrush(group, QPalette::Shadow, QColor(57, 57, 42));
        }
        return panel;
    }();
    return palette;
}

} // namespace

GameEntry::GameEntry(const GameInfo &info, const QString &actionWord, QWidget *parent)
    : QWidget(parent)
{
    ui = new Ui::GameEntry;
    ui->setupUi(this);
    ui->frame->setPalette(PanelPalette());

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

    ui->pushButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->pushButton, &QPushButton::customContextMenuRequested, this,
            &GameEntry::ShowContextMenu);
    connect(ui->pushButton, &QPushButton::released, this, &GameEntry::HandleButton);
}

GameEntry::~GameEntry()
{
    delete ui;
}
