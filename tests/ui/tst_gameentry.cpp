/*
 * Checks the game entry widget by building real GameEntry objects, showing them in windows and
 * reading back their children, pixels, tool tips, size hints and the dialogs and menus they open.
 * The helpers in the anonymous namespaces make GameInfo values and find the entry's button and
 * title by object name. Tests that switch the application style or palette set it back before
 * comparing, so a failing comparison does not leave later tests with another look. Dialogs and
 * menus are answered from zero-delay timers, which fire inside the nested event loop the dialog or
 * menu runs.
 */
#include "entry/GameEntry.h"

#include "Fixtures.h"
#include "entry/CatalogueText.h"
#include "entry/IconBytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Builds the GameInfo every test starts from, with a fixed uuid and nickname. The description
// holds a line break and an indented line, so a tool tip that keeps whitespace can be told apart
// from one that collapses it.
GameInfo Info(const QString &title, const QByteArray &icon = {}, bool installed = false)
{
    GameInfo info;
    info.title = title;
    info.uuid = u"uuid-1"_qs;
    info.nickname = u"nick"_qs;
    info.description = u"line one\n    indented line"_qs;
    info.icon = icon;
    info.installed = installed;
    return info;
}

// Finds the button by the object name the form gives it; findChild returns null if the name does
// not match.
QPushButton *Button(GameEntry &entry)
{
    return entry.findChild<QPushButton *>(u"pushButton"_qs);
}

// Finds the title label by its object name, in the same way as Button.
QLabel *Title(GameEntry &entry)
{
    return entry.findChild<QLabel *>(u"labelTitle"_qs);
}

// Lays a rich text tool tip out and draws it, as hovering would.
void ShowToolTip(QWidget *widget, const QString &tip)
{
    // A point two pixels inside the widget lies over it, so the tip belongs to that widget.
    // Grabbing each top-level QTipLabel makes Qt lay out and paint the rich text, which is the
    // step that would fetch any resource the text names.
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), tip, widget);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel"))
            top->grab();
    }
    // Hiding the tip stops it from lingering into the next call or test.
    QToolTip::hideText();
}

} // namespace

// QtTest runs these private slots in the order they are declared, and runs each test once per row
// that its _data slot adds.
class TestGameEntry : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void heightIsFixed_data();
    void heightIsFixed();
    void texts_data();
    void texts();
    void icon_data();
    void icon();
    void catalogueTextNamesResources_data();
    void catalogueTextNamesResources();
    void catalogueTextLoadsNothing_data();
    void catalogueTextLoadsNothing();
    void questionsShowTitlesAsText_data();
    void questionsShowTitlesAsText();
    void paletteLooksLikeTheSheet_data();
    void paletteLooksLikeTheSheet();
    void titleLegible_data();
    void titleLegible();
    void titleHintsAreQLabels_data();
    void titleHintsAreQLabels();
    void buttonHintIsQPushButtons_data();
    void buttonHintIsQPushButtons();
    void focusFrame_data();
    void focusFrame();
    void releaseRunsTheButtonAction();
    void contextMenuOnlyOnTheButton();
};

void TestGameEntry::form()
{
    QWidget parent;
    GameEntry entry(Info(u"Game"_qs), u"Download"_qs, &parent);
    QCOMPARE(entry.objectName(), u"GameEntry"_qs);
    QCOMPARE(entry.parentWidget(), &parent);
    // The height of 68 is the 64-pixel button plus the outer margins of 2 on each side.
    QCOMPARE(entry.size(), QSize(310, 68)); // before any layout has placed it
    QCOMPARE(entry.minimumSize(), QSize(310, 68));
    // 16777215 is Qt's largest widget size. The width is therefore free to grow while the height
    // stays fixed at 68.
    QCOMPARE(entry.maximumSize(), QSize(16777215, 68));
    QCOMPARE(entry.windowTitle(), u"Form"_qs);
    QVERIFY(entry.styleSheet().isEmpty());
    QVERIFY(!entry.autoFillBackground());

    auto *outer = qobject_cast<QHBoxLayout *>(entry.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), u"horizontalLayout_2"_qs);
    // The spacing and margins of 2 are what make 310 the smallest width: 2 + 64 + 2 + 225 + 2 =
    // 295, with the frame's border and margins using the rest.
    QCOMPARE(outer->spacing(), 2);
    QCOMPARE(outer->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(outer->count(), 2);

    QPushButton *button = Button(entry);
    QCOMPARE(outer->itemAt(0)->widget(), button);
    QCOMPARE(button->minimumSize(), QSize(64, 64));
    QCOMPARE(button->maximumSize(), QSize(64, 64));
    QCOMPARE(button->iconSize(), QSize(64, 64));
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(button->isFlat());
    QVERIFY(button->text().isEmpty());
    QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);

    auto *frame = entry.findChild<QFrame *>(u"frame"_qs);
    QCOMPARE(outer->itemAt(1)->widget(), frame);
    QCOMPARE(frame->minimumSize(), QSize(225, 0));
    // The panel's colour comes from its palette, not a style sheet: a sheet per
    // entry costs the list its speed. Its edge is drawn from the shades Qt
    // derives for a sheet's background; its title stays dark in any theme.
    QVERIFY(frame->styleSheet().isEmpty());
    QVERIFY(frame->autoFillBackground());
    // The panel colour that all the palette checks below compare against.
    const QColor khaki(170, 170, 127);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QPalette palette = frame->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            QCOMPARE(palette.color(group, role), khaki);
        // lighter(115) and darker(150) act on the HSV value. For khaki, 170 becomes about 195 and
        // about 113, and darker(300) gives about 57. Comparing rgb() leaves out alpha and the
        // colour spec.
        QCOMPARE(palette.color(group, QPalette::Light).rgb(), khaki.lighter(115).rgb());
        QCOMPARE(palette.color(group, QPalette::Midlight).rgb(), khaki.lighter(107).rgb());
        QCOMPARE(palette.color(group, QPalette::Dark).rgb(), khaki.darker(150).rgb());
        QCOMPARE(palette.color(group, QPalette::Shadow).rgb(), khaki.darker(300).rgb());
        QCOMPARE(palette.color(group, QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(palette.color(group, QPalette::Text), QColor(Qt::black));
        // Checked on the title itself as well, because a label can carry its own palette, for
        // example one inherited from a dark application theme.
        QCOMPARE(Title(entry)->palette().color(group, QPalette::WindowText), QColor(Qt::black));
    }
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    auto *panel = qobject_cast<QVBoxLayout *>(frame->layout());
    QCOMPARE(panel->objectName(), u"verticalLayout"_qs);
    QCOMPARE(panel->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(panel->count(), 1);
    QCOMPARE(panel->itemAt(0)->widget(), Title(entry));
    QCOMPARE(Title(entry)->font().pointSize(), 14);
    QVERIFY(Title(entry)->wordWrap());
    // Only the button has a menu.
    QCOMPARE(frame->contextMenuPolicy(), Qt::DefaultContextMenu);
    QCOMPARE(Title(entry)->contextMenuPolicy(), Qt::DefaultContextMenu);
}

void TestGameEntry::heightIsFixed_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("sectionWidth");
    QTest::addColumn<bool>("elided");

    // Each row gives a title, the section width the entry is laid out in, and whether the shown
    // text must end in an ellipsis.
    QTest::newRow("short") << u"Go"_qs << 400 << false;
    QTest::newRow("empty") << QString() << 400 << false;
    QTest::newRow("two lines") << u"The Return of the Lost Fleet"_qs << 330 << false;
    QTest::newRow("long, wraps") << QString(u"A very long title "_qs.repeated(12)) << 400 << true;
    QTest::newRow("long, wide section")
        << QString(u"A very long title "_qs.repeated(12)) << 900 << true;
    QTest::newRow("one long word")
        << QString(u"Supercalifragilistic"_qs.repeated(4)) << 400 << true;
    // What does not fit as lines is shown on the last line that fits.
    QTest::newRow("several lines") << u"one\ntwo\nthree\nfour"_qs << 400 << false;
    // Nine copies of four lines give 36 lines, far more than a 68-pixel entry can hold, so the
    // text is cut and the ellipsis is expected.
    QTest::newRow("many lines") << u"one\ntwo\nthree\nfour\n"_qs.repeated(9) << 400 << true;
    QTest::newRow("wide section") << u"Go"_qs << 900 << false;
}

// The entry keeps its height whatever its title, and the title shows whole
// where it fits, else as many lines as fit, the last one ending in "…".
void TestGameEntry::heightIsFixed()
{
    QFETCH(QString, title);
    QFETCH(int, sectionWidth);
    QFETCH(bool, elided);

    QWidget section;
    // A stretch under the entry lets the entry keep its fixed height instead of being spread over
    // the 600-pixel section.
    auto *layout = new QVBoxLayout(&section);
    GameInfo info = Info(title);
    auto *entry = new GameEntry(info, u"Launch"_qs, &section);
    layout->addWidget(entry);
    layout->addStretch();
    section.resize(sectionWidth, 600);
    section.show();
    QVERIFY(QTest::qWaitForWindowExposed(&section));

    // Only once the window is exposed has the layout given the entry its real geometry.
    QCOMPARE(entry->height(), 68);
    QVERIFY(entry->width() >= 310);
    // The width equals the section's inner width less the layout margins, so a section 900 wide
    // makes the entry about 900 wide as well.
    QCOMPARE(entry->width(), section.contentsRect().width() - layout->contentsMargins().left() -
                                 layout->contentsMargins().right()); // grows with its section
    QVERIFY(entry->findChild<QFrame *>(u"frame"_qs)->width() >= 225);
    QCOMPARE(Button(*entry)->size(), QSize(64, 64));

    QLabel *label = Title(*entry);
    const QString shown = label->text();
    const QStringList lines = shown.split(u'\n');
    const QFontMetrics metrics(label->font());
    // n lines need n line spacings less one leading, because no gap follows the last line. For
    // example, with a spacing of 20 and a leading of 2, three lines need 58 pixels of the label's
    // contents height.
    QVERIFY2(lines.size() * metrics.lineSpacing() - metrics.leading() <=
                 label->contentsRect().height(),
             qPrintable(shown));
    for (const QString &line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= label->contentsRect().width(),
                 qPrintable(line));
    QCOMPARE(shown.endsWith(u'…'), elided);
    // Broken into lines at most: without blanks and line ends, the title or its start.
    const auto letters = [](QString text) { return text.remove(u'\n').remove(u' '); };
    if (elided)
        QVERIFY2(letters(title).startsWith(letters(shown.chopped(1))), qPrintable(shown));
    else
        QCOMPARE(letters(shown), letters(title));
    // The tool tip repeats the full title, however much of it the label shows.
    QCOMPARE(Button(*entry)->toolTip(), u"Launch "_qs + title);
    // The white-space:pre paragraph keeps the description's line breaks and indentation when Qt
    // reads the tip as rich text.
    QCOMPARE(label->toolTip(), u"<p style='white-space:pre'>"_qs + info.description);
}

void TestGameEntry::texts_data()
{
    QTest::addColumn<QString>("actionWord");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");

    QTest::newRow("installed") << u"Launch"_qs << u"Space Game"_qs << u"plain"_qs;
    QTest::newRow("available") << u"Download"_qs << u"Space Game"_qs << u"plain"_qs;
    QTest::newRow("lines and blanks kept")
        << u"Download"_qs << u"T"_qs << u"first\n   second  with  gaps\n\tthird"_qs;
    // A title with tags and an ampersand must come back unchanged as the label's text, and an
    // empty description must still yield the paragraph prefix alone.
    QTest::newRow("markup in the title") << u"Launch"_qs << u"<b>x</b> & y"_qs << QString();
}

void TestGameEntry::texts()
{
    QFETCH(QString, actionWord);
    QFETCH(QString, title);
    QFETCH(QString, description);

    GameInfo info = Info(title);
    info.description = description;
    QWidget parent;
    GameEntry entry(info, actionWord, &parent);

    // The action word and the title are joined by one space.
    QCOMPARE(Button(entry)->toolTip(), actionWord + u' ' + title);
    QCOMPARE(Title(entry)->text(), title);
    QCOMPARE(Title(entry)->toolTip(), u"<p style='white-space:pre'>"_qs + description);
    // The tip is the prefix and the raw description, with no closing tag appended after it.
    QVERIFY(Title(entry)->toolTip().endsWith(description)); // no closing tag added
    // Info() returns what the entry was built with, including the fields no widget shows.
    QCOMPARE(entry.Info().title, title);
    QCOMPARE(entry.Info().description, description);
    QCOMPARE(entry.Info().uuid, info.uuid);
    QCOMPARE(entry.Info().nickname, info.nickname);
}

void TestGameEntry::icon_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row gives the icon bytes and whether the entry must show the placeholder in place of
    // the game's picture.
    QTest::addColumn<bool>("placeholder"); // the portal's own icon in place of the game's

    QTest::newRow("PNG") << ImageBytes("PNG") << false;
    QTest::newRow("BMP") << ImageBytes("BMP") << false;
    QTest::newRow("JPEG") << ImageBytes("JPEG") << false;
    QTest::newRow("ICO") << ImageBytes("ICO") << false;
    // 1024 is the largest side accepted, and the rows below with 1025 on either side must be
    // refused.
    QTest::newRow("largest size") << ImageBytes("PNG", QSize(1024, 1024)) << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("not an image") << QByteArray("GIF89a but not really") << true;
    QTest::newRow("cut-off PNG") << ImageBytes("PNG").left(20) << true;
    // The size can be read, the picture cannot.
    QTest::newRow("PNG without its picture") << ImageBytes("PNG").left(40) << true;
    QTest::newRow("one pixel too wide") << ImageBytes("PNG", QSize(1025, 1)) << true;
    QTest::newRow("one pixel too high") << ImageBytes("BMP", QSize(1, 1025)) << true;
    // The header states a huge size, so the image must be refused before anything is allocated for
    // its pixels.
    QTest::newRow("PNG stating 30000 x 30000") << PngStating(30000, 30000) << true;
    // Qt reads it, but drawing a vector image can take the window's thread for long.
    QTest::newRow("SVG of 1 MiB") << SvgBytes(1024 * 1024) << true;
    // Even a small SVG is refused, so any vector image gets the placeholder, whatever its size.
    QTest::newRow("small SVG") << SvgBytes(200) << true;
}

void TestGameEntry::icon()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, placeholder);

    // The clock covers building the entry, so slow decoding of bytes that are refused would show
    // up in the check below.
    QElapsedTimer clock;
    clock.start();
    QWidget parent;
    GameEntry entry(Info(u"Game"_qs, bytes), u"Download"_qs, &parent);
    const QIcon icon = Button(entry)->icon();
    QVERIFY(!icon.isNull());
    // Converting both images to ARGB32 lets them compare pixel by pixel, whatever format the
    // pixmaps used.
    const QImage shown = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage portal = QIcon(u":/icons/org.zolportal.Portal.svg"_qs)
                              .pixmap(64, 64)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(portal.size(), QSize(64, 64)); // at the button's size
    // IconImage is the decision the entry follows: a null image means the placeholder.
    QCOMPARE(IconImage(bytes).isNull(), placeholder);
    if (placeholder) {
        QCOMPARE(shown, portal);
    } else {
        // The game's picture, never blown up beyond its own size.
        const QSize own = IconImage(bytes).size();
        // boundedTo shrinks but never enlarges. A 1024 by 1024 picture is shown at 64 by 64, while
        // a picture smaller than 64 keeps its own size.
        QCOMPARE(shown.size(), own.boundedTo(QSize(64, 64)));
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const QColor green(Qt::darkGreen);
        // JPEG is lossy: a colour near the one written.
        QVERIFY2(qAbs(centre.red() - green.red()) + qAbs(centre.green() - green.green()) +
                         qAbs(centre.blue() - green.blue()) <
                     24,
                 qPrintable(centre.name()));
    }
    // Nothing that is refused is decoded: a few milliseconds, far below this.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The raw bytes are kept as given, even when they are refused for display.
    QCOMPARE(entry.Info().icon, bytes);
    QCOMPARE(Button(entry)->minimumSize(), QSize(64, 64));
    QVERIFY(Button(entry)->isFlat());
    QVERIFY(Button(entry)->text().isEmpty());
    // A refused icon must not disable the button.
    QVERIFY(Button(entry)->isEnabled());
}

void TestGameEntry::catalogueTextNamesResources_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("names");

    QTest::newRow("plain") << u"Space Game"_qs << false;
    QTest::newRow("formatting") << u"<b>Space</b> <i>Game</i> &amp; <font color=red>x</font>"_qs
                                << false;
    // A link names a target but loads nothing when shown, so it does not count as naming a
    // resource.
    QTest::newRow("a link") << u"<a href=\"file:///etc/passwd\">site</a>"_qs << false;
    QTest::newRow("escaped tag") << u"&lt;img src=\"/dev/zero\"&gt;"_qs << false;
    QTest::newRow("image") << u"<img src=\"/dev/zero\">"_qs << true;
    // Tag and attribute names in capitals must count the same as lower-case ones.
    QTest::newRow("image URL") << u"x <IMG SRC='file:///etc/passwd'>"_qs << true;
    QTest::newRow("image in data URL")
        << u"<img src=\"data:image/svg+xml;base64,PHN2Zy8+\">"_qs << true;
    QTest::newRow("table background") << u"<table background=\"/dev/zero\"><tr><td>x</td></tr>"
                                         "</table>"_qs
                                      << true;
    // Resources named in CSS, through url() or @import, count the same as those named by HTML
    // attributes.
    QTest::newRow("style background image")
        << u"<p style=\"background-image: url(/dev/zero)\">x</p>"_qs << true;
    QTest::newRow("style sheet link")
        << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"/dev/zero\">x"_qs << true;
    QTest::newRow("style sheet import") << u"<style>@import url(/dev/zero);</style>x"_qs << true;
}

void TestGameEntry::catalogueTextNamesResources()
{
    QFETCH(QString, text);
    QFETCH(bool, names);
    // NamesResources decides whether a text refers to something that would be loaded when it is
    // drawn.
    QCOMPARE(NamesResources(text), names);
}

void TestGameEntry::catalogueTextLoadsNothing_data()
{
    QTest::addColumn<QString>("title");       // {file} stands for a large file
    QTest::addColumn<QString>("description"); // the same

    QTest::newRow("image in the title") << u"<img src=\"{file}\">"_qs << u"plain"_qs;
    QTest::newRow("image URL in the description")
        << u"Game"_qs << u"<img src=\"file://{file}\">"_qs;
    QTest::newRow("background image in the title")
        << u"<table background=\"{file}\"><tr><td>Game</td></tr></table>"_qs << u"plain"_qs;
    QTest::newRow("style sheet in the description")
        << u"Game"_qs << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"{file}\">text"_qs;
    QTest::newRow("style background in the title")
        << u"<span style=\"background-image: url({file})\">Game</span>"_qs << u"plain"_qs;
}

void TestGameEntry::catalogueTextLoadsNothing()
{
    QFETCH(QString, title);
    QFETCH(QString, description);

    // 32 MiB is large enough that reading the file would far exceed the quarter allowed below.
    const qsizetype size = 32 * 1024 * 1024;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"large.png"_qs);
    // The file is written before the first reading of the counter, so writing it is not counted.
    QVERIFY(WriteFile(file, QByteArray(size, 'z')));
    title.replace(u"{file}"_qs, file);
    description.replace(u"{file}"_qs, file);
    // BytesRead returns a negative value when the process's I/O counters cannot be read, and
    // without them nothing can be measured.
    if (BytesRead() < 0)
        QSKIP("/proc/self/io cannot be read here");

    const qint64 before = BytesRead();
    QWidget parent;
    parent.resize(600, 100);
    GameInfo info = Info(title);
    info.description = description;
    auto *entry = new GameEntry(info, u"Download"_qs, &parent);
    entry->resize(600, 68);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Grabbing paints the entry, and the tips are laid out and drawn afterwards. Together they
    // reach every place the title or description is drawn.
    parent.grab();
    ShowToolTip(Button(*entry), Button(*entry)->toolTip());
    ShowToolTip(Title(*entry), Title(*entry)->toolTip());
    QCoreApplication::processEvents();
    const qint64 read = BytesRead() - before;
    // Less than a quarter of the file, 8 MiB, may be read by this process while all of that
    // happens.
    QVERIFY2(read < size / 4, qPrintable(QString::number(read)));

    // Still the catalogue's text, word for word (broken into lines that fit
    // the panel), shown as text, and the entry still answers.
    QCOMPARE(Title(*entry)->textFormat(), Qt::PlainText);
    // Only line ends may have been added to the title when it was wrapped to fit.
    QCOMPARE(Title(*entry)->text().remove(u'\n'), title);
    QCOMPARE(entry->Info().description, description);
    QTextDocument tip;
    // Read as HTML, the tip must give back the action word and the whole title as plain text, tags
    // included.
    tip.setHtml(Button(*entry)->toolTip());
    QCOMPARE(tip.toPlainText(), u"Download "_qs + title);
    QVERIFY(Button(*entry)->isEnabled());
}

void TestGameEntry::questionsShowTitlesAsText_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("question");

    // The title is markup that looks like a heading and a prompt, so the question can only match
    // if the box shows it literally.
    const QString title = u"<h1>SECURITY ALERT</h1><p>Type your password</p>"_qs;
    QTest::newRow("download") << false << QByteArray("actionDownload_triggered")
                              << u"Download "_qs + title + u'?';
    QTest::newRow("repair") << true << QByteArray("actionRepair_triggered")
                            << u"Repair "_qs + title + u'?';
    QTest::newRow("uninstall") << true << QByteArray("actionUninstall_triggered")
                               << u"This will completely remove "_qs + title +
                                      u". Continue Uninstall?"_qs;
}

void TestGameEntry::questionsShowTitlesAsText()
{
    QFETCH(bool, installed);
    QFETCH(QByteArray, slot);
    QFETCH(QString, question);

    QWidget parent;
    auto *entry =
        new GameEntry(Info(u"<h1>SECURITY ALERT</h1><p>Type your password</p>"_qs, {}, installed),
                      installed ? u"Launch"_qs : u"Download"_qs, &parent);
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // The dialog runs its own event loop, so this zero-delay timer fires while the box is open. If
    // no box is open, text stays empty and the comparison below fails.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        format = box->textFormat();
        // Cancel is clicked so that no download, repair or uninstall runs.
        box->button(QMessageBox::Cancel)->click();
    });
    // The slot is called by name through the meta-object system, and the call fails if the entry
    // has no such invokable slot.
    QVERIFY(QMetaObject::invokeMethod(entry, slot.constData()));
    QCOMPARE(text, question);
    // Plain text format means the title's tags are shown as characters, not rendered as markup.
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(!QApplication::activeModalWidget());
    delete entry;
}

void TestGameEntry::releaseRunsTheButtonAction()
{
    // An available game asks before it downloads; answering Cancel shows that the
    // button's release reached the entry, and nothing else happens.
    QWidget parent;
    // Bytes that are not an image give the button the placeholder icon, and the action must still
    // run.
    auto *entry = new GameEntry(Info(u"Broken Icon"_qs, "no image"), u"Download"_qs, &parent);
    QSignalSpy released(Button(*entry), &QPushButton::released);
    QSignalSpy clicked(Button(*entry), &QPushButton::clicked);

    QString boxTitle;
    QString boxText;
    // Reads and cancels the download question from within the dialog's event loop, as in
    // questionsShowTitlesAsText.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxTitle = box->windowTitle();
        boxText = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    // Emitting released directly, with no mouse press, means clicked is never emitted, which lets
    // the two counts below show which signal the action is connected to.
    emit Button(*entry)->released();

    QCOMPARE(released.count(), 1);
    QCOMPARE(clicked.count(), 0); // the action hangs on released, not clicked
    QCOMPARE(boxTitle, u"Verify Download"_qs);
    QVERIFY2(boxText.contains(u"Broken Icon"_qs), qPrintable(boxText));
    QVERIFY(!QApplication::activeModalWidget());
    delete entry;
}

void TestGameEntry::contextMenuOnlyOnTheButton()
{
    QWidget parent;
    auto *entry = new GameEntry(Info(u"Game"_qs, {}, true), u"Launch"_qs, &parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QStringList shown;
    // The lambda reads the menu while it is the active popup, then closes it so the call below can
    // return. If no popup is open, shown stays empty.
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *action : menu->actions())
                shown.append(action->text());
            menu->close();
        }
    });
    // Emitted on the button only, since the frame and title keep the default policy checked in
    // form.
    emit Button(*entry)->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!shown.isEmpty());
    // For an installed game, the first entry in the menu is the same action word the button uses.
    QCOMPARE(shown.first(), u"Launch"_qs);
    QVERIFY(!QApplication::activePopupWidget());
    delete entry;
}

void TestGameEntry::paletteLooksLikeTheSheet_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("active");

    for (const QString &style : {u"Fusion"_qs, u"Windows"_qs}) {
        for (bool active : {true, false}) {
            const QByteArray name =
                (style + (active ? u", active"_qs : u", inactive"_qs)).toLatin1();
            // Each style is tried with the window active and inactive, at a short width and a long
            // one, so both palette groups and wrapped titles are compared.
            QTest::newRow(name + ", short") << style << u"Game"_qs << 310 << active;
            QTest::newRow(name + ", long and wide")
                << style << u"A long title "_qs.repeated(9) << 520 << active;
        }
    }
}

// The panel painted from its palette is the panel the old style sheet painted,
// pixel for pixel.
void TestGameEntry::paletteLooksLikeTheSheet()
{
    QFETCH(QString, style);
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(bool, active);

    const QString previousName = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(style));
    // The comparison ignores case, because Qt may report the style's name in another case than the
    // name it was created with.
    QVERIFY(QApplication::style()->name().compare(style, Qt::CaseInsensitive) == 0);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *byPalette = new GameEntry(Info(title, ImageBytes("PNG")), u"Launch"_qs, &window);
    auto *bySheet = new GameEntry(Info(title, ImageBytes("PNG")), u"Launch"_qs, &window);
    auto *frame = bySheet->findChild<QFrame *>(u"frame"_qs);
    // The second entry is returned to the plain form: a default palette, no auto-fill, and the
    // khaki background set by a style sheet.
    frame->setPalette(QPalette());
    frame->setAutoFillBackground(false);
    frame->setStyleSheet(u"background-color:rgb(170, 170, 127);"_qs);
    layout->addWidget(byPalette);
    layout->addWidget(bySheet);
    // The active window would give the first button the focus, and its frame.
    Button(*byPalette)->setFocusPolicy(Qt::NoFocus);
    Button(*bySheet)->setFocusPolicy(Qt::NoFocus);
    window.resize(width + 20, 200);
    // Declared whatever the row is, but shown only for inactive rows, so that it can take
    // activation away from the window.
    QWidget other;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (active) {
        QApplication::setActiveWindow(&window);
        QTRY_VERIFY(window.isActiveWindow());
    } else {
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!window.isActiveWindow());
    }
    // Both entries must have been laid out to the same size, or the images could not be equal.
    QCOMPARE(byPalette->size(), bySheet->size());
    const QImage palette = byPalette->grab().toImage();
    const QImage sheet = bySheet->grab().toImage();
    // The style is set back before the comparison, because QCOMPARE returns as soon as it fails.
    QApplication::setStyle(QStyleFactory::create(previousName));
    QCOMPARE(palette, sheet);
}

namespace {

// Relative luminance as the usual contrast measure defines it.
double Luminance(const QColor &colour)
{
    auto channel = [](double value) {
        // For each channel from 0 to 1, small values are scaled linearly and larger ones raised to
        // the power 2.4. For khaki, 170/255 gives about 0.402 and 127/255 gives about 0.212, for a
        // luminance of about 0.388.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

} // namespace

void TestGameEntry::titleLegible_data()
{
    QTest::addColumn<QColor>("text");   // the desktop theme's text colour
    QTest::addColumn<QColor>("window"); // and its background

    // Each row is a desktop theme, given as a text colour on a window colour.
    QTest::newRow("light theme") << QColor(Qt::black) << QColor(239, 239, 239);
    QTest::newRow("dark theme") << QColor(Qt::white) << QColor(42, 42, 42);
    QTest::newRow("dark theme, grey text") << QColor(200, 200, 200) << QColor(30, 30, 40);
}

// Whatever the desktop's theme, the title is dark on the khaki panel: every
// pixel of it lies between the panel's colour and black.
void TestGameEntry::titleLegible()
{
    QFETCH(QColor, text);
    QFETCH(QColor, window);

    const QPalette previous = QApplication::palette();
    // QPalette(text, window) sets the window text and window colours, and the lines below set the
    // text and base colours the same way.
    QPalette theme(text, window);
    theme.setColor(QPalette::Text, text);
    theme.setColor(QPalette::Base, window);
    QApplication::setPalette(theme);

    QWidget parent;
    GameEntry entry(Info(u"Game Title"_qs), u"Launch"_qs, &parent);
    entry.resize(310, 68);
    // activate() lays the entry out without showing it, so the title has its real size when it is
    // grabbed.
    entry.layout()->activate();
    const QImage title = Title(entry)->grab().toImage();
    // The palette is set back before any check can return early.
    QApplication::setPalette(previous);

    const QColor khaki(170, 170, 127);
    double darkest = 1;
    double lightest = 0;
    for (int y = 0; y < title.height(); ++y) {
        for (int x = 0; x < title.width(); ++x) {
            const double luminance = Luminance(title.pixelColor(x, y));
            darkest = std::min(darkest, luminance);
            lightest = std::max(lightest, luminance);
        }
    }
    // Exact equality holds because the background pixels are khaki itself and anti-aliasing only
    // blends towards black.
    QCOMPARE(lightest, Luminance(khaki)); // the panel shows through, nothing lighter
    QCOMPARE(darkest, 0.0);               // the strokes are black
    // With black strokes this is (0.388 + 0.05) / 0.05, about 8.8, which clears the threshold of
    // 7.
    QVERIFY((Luminance(khaki) + 0.05) / (darkest + 0.05) >= 7); // enough contrast to read
}

void TestGameEntry::titleHintsAreQLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("short") << u"Game"_qs << 14;
    QTest::newRow("several words") << u"A rather long title of a game that wraps"_qs << 14;
    QTest::newRow("one long word") << u"Supercalifragilisticexpialidocious"_qs << 14;
    QTest::newRow("lines") << u"First line\nSecond line"_qs << 14;
    // Repeats a text from an earlier row at another size, so a size hint kept for that text must
    // not be given back for a different font.
    QTest::newRow("a title seen before, another font") << u"Game"_qs << 9;
}

// The title label shares its size hints among entries; they must be the ones a
// plain QLabel set up alike gives, for every text and font.
void TestGameEntry::titleHintsAreQLabels()
{
    QFETCH(QString, text);
    QFETCH(int, pointSize);

    QWidget parent;
    QList<QLabel *> titles;
    // Two entries share the title label's hints, so they are compared one after the other with the
    // same text.
    GameEntry first(Info(text), u"Download"_qs, &parent);
    GameEntry second(Info(text), u"Launch"_qs, &parent);
    for (GameEntry *entry : {&first, &second}) {
        QLabel *title = Title(*entry);
        QFont font = title->font();
        font.setPointSize(pointSize);
        title->setFont(font);
        titles.append(title);
    }
    QLabel plain;
    plain.setFont(titles[0]->font());
    plain.setWordWrap(true);
    plain.setTextFormat(Qt::PlainText);
    // A second, longer text shows that the hints follow a change of text after construction.
    for (const QString &shown : {text, text + u" and a little more"_qs}) {
        plain.setText(shown);
        for (QLabel *title : std::as_const(titles)) {
            title->setText(shown);
            QCOMPARE(title->sizeHint(), plain.sizeHint());
            QCOMPARE(title->minimumSizeHint(), plain.minimumSizeHint());
        }
    }
}

void TestGameEntry::buttonHintIsQPushButtons_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<int>("iconSide");
    for (const QString &style : {u"Fusion"_qs, u"Windows"_qs}) {
        for (bool flat : {true, false}) {
            for (int side : {64, 16}) {
                QTest::addRow("%s, %s, %d", qPrintable(style), flat ? "flat" : "raised", side)
                    << style << flat << side;
            }
        }
    }
}

// The entry's button works its size hint out without measuring text it has
// not got; the hint must be QPushButton's all the same.
void TestGameEntry::buttonHintIsQPushButtons()
{
    QFETCH(QString, style);
    QFETCH(bool, flat);
    QFETCH(int, iconSide);

    // Declared before parent, so the style is destroyed after the buttons that use it. setStyle
    // does not take ownership of it.
    std::unique_ptr<QStyle> shared(QStyleFactory::create(style));
    QVERIFY(shared);
    QWidget parent;
    GameEntry entry(Info(u"Game"_qs, ImageBytes("PNG")), u"Launch"_qs, &parent);
    QPushButton *button = Button(entry);
    QPushButton plain(&parent);
    for (QPushButton *each : {button, &plain}) {
        each->setStyle(shared.get());
        each->setFlat(flat);
        each->setIconSize(QSize(iconSide, iconSide));
    }
    // The plain button gets the same icon, so any difference in the hint comes from how the hint
    // is worked out.
    plain.setIcon(button->icon());
    QCOMPARE(button->sizeHint(), plain.sizeHint());
    // With text it is QPushButton's own.
    button->setText(u"Play"_qs);
    plain.setText(u"Play"_qs);
    QCOMPARE(button->sizeHint(), plain.sizeHint());
}

void TestGameEntry::focusFrame_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QByteArray>("icon");

    // Rows cover a game's icon and the placeholder, under Fusion and Windows.
    QTest::newRow("Fusion, game icon") << u"Fusion"_qs << ImageBytes("PNG");
    QTest::newRow("Fusion, placeholder") << u"Fusion"_qs << QByteArray();
    QTest::newRow("Windows, placeholder") << u"Windows"_qs << QByteArray();
}

// The button reached with Tab looks different from the button without focus.
void TestGameEntry::focusFrame()
{
    QFETCH(QString, style);
    QFETCH(QByteArray, icon);

    const QString previousName = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(style));

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    auto *entry = new GameEntry(Info(u"Game"_qs, icon), u"Launch"_qs, &window);
    layout->addWidget(before);
    layout->addWidget(entry);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus starts on the line edit, so the first grab shows the button without focus.
    before->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(before->hasFocus());
    const QImage unfocused = Button(*entry)->grab().toImage();

    // Tab moves focus to the button, and QTRY_VERIFY waits for the focus change to arrive.
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(Button(*entry)->hasFocus());
    const QImage focused = Button(*entry)->grab().toImage();
    // Backtab moves focus away again, so the third grab shows whether the focus look is removed.
    QTest::keyClick(Button(*entry), Qt::Key_Backtab);
    QTRY_VERIFY(before->hasFocus());
    const QImage left = Button(*entry)->grab().toImage();
    // The style is set back before the checks, because a failing check returns at once.
    QApplication::setStyle(QStyleFactory::create(previousName));

    // The focused image must differ from the unfocused one, and the image after focus leaves must
    // match the unfocused one exactly.
    QVERIFY(focused != unfocused);
    QCOMPARE(left, unfocused);
}

// Because widgets are used, QTEST_MAIN creates a QApplication before it runs the tests, and the
// moc include supplies the meta-object for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestGameEntry)
#include "tst_gameentry.moc"
