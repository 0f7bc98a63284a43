#include "entry/GameEntry.h"

#include "Fixtures.h"
#include "entry/CatalogueText.h"
#include "entry/IconBytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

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

QPushButton *Button(GameEntry &entry)
{
    return entry.findChild<QPushButton *>(u"pushButton"_qs);
}

QLabel *Title(GameEntry &entry)
{
    return entry.findChild<QLabel *>(u"labelTitle"_qs);
}

// Bytes this process has read from files, devices and sockets so far.
qint64 BytesRead()
{
    QFile io(u"/proc/self/io"_qs);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Lays a rich text tool tip out and draws it, as hovering would.
void ShowToolTip(QWidget *widget, const QString &tip)
{
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), tip, widget);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel"))
            top->grab();
    }
    QToolTip::hideText();
}

} // namespace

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
    void releaseRunsTheButtonAction();
    void contextMenuOnlyOnTheButton();
};

void TestGameEntry::form()
{
    QWidget parent;
    GameEntry entry(Info(u"Game"_qs), u"Download"_qs, &parent);
    QCOMPARE(entry.objectName(), u"GameEntry"_qs);
    QCOMPARE(entry.parentWidget(), &parent);
    QCOMPARE(entry.size(), QSize(310, 68)); // before any layout has placed it
    QCOMPARE(entry.minimumSize(), QSize(310, 68));
    QCOMPARE(entry.maximumSize(), QSize(16777215, 68));
    QCOMPARE(entry.windowTitle(), u"Form"_qs);
    QVERIFY(entry.styleSheet().isEmpty());
    QVERIFY(!entry.autoFillBackground());

    auto *outer = qobject_cast<QHBoxLayout *>(entry.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), u"horizontalLayout_2"_qs);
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
    QCOMPARE(frame->styleSheet(), u"background-color:rgb(170, 170, 127);"_qs);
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

    QTest::newRow("short") << u"Go"_qs << 400;
    QTest::newRow("empty") << QString() << 400;
    QTest::newRow("long, wraps") << QString(u"A very long title "_qs.repeated(12)) << 400;
    QTest::newRow("several lines") << u"one\ntwo\nthree\nfour"_qs << 400;
    QTest::newRow("wide section") << u"Go"_qs << 900;
}

void TestGameEntry::heightIsFixed()
{
    QFETCH(QString, title);
    QFETCH(int, sectionWidth);

    QWidget section;
    auto *layout = new QVBoxLayout(&section);
    auto *entry = new GameEntry(Info(title), u"Launch"_qs, &section);
    layout->addWidget(entry);
    layout->addStretch();
    section.resize(sectionWidth, 600);
    section.show();
    QVERIFY(QTest::qWaitForWindowExposed(&section));

    QCOMPARE(entry->height(), 68);
    QVERIFY(entry->width() >= 310);
    QCOMPARE(entry->width(), section.contentsRect().width() - layout->contentsMargins().left() -
                                 layout->contentsMargins().right()); // grows with its section
    QVERIFY(entry->findChild<QFrame *>(u"frame"_qs)->width() >= 225);
    QCOMPARE(Button(*entry)->size(), QSize(64, 64));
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

    QCOMPARE(Button(entry)->toolTip(), actionWord + u' ' + title);
    QCOMPARE(Title(entry)->text(), title);
    QCOMPARE(Title(entry)->toolTip(), u"<p style='white-space:pre'>"_qs + description);
    QVERIFY(Title(entry)->toolTip().endsWith(description)); // no closing tag added
    QCOMPARE(entry.Info().title, title);
    QCOMPARE(entry.Info().description, description);
    QCOMPARE(entry.Info().uuid, info.uuid);
    QCOMPARE(entry.Info().nickname, info.nickname);
}

void TestGameEntry::icon_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shown");

    QTest::newRow("PNG") << ImageBytes("PNG") << true;
    QTest::newRow("BMP") << ImageBytes("BMP") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not an image") << QByteArray("GIF89a but not really") << false;
    QTest::newRow("cut-off PNG") << ImageBytes("PNG").left(20) << false;
    QTest::newRow("JPEG") << ImageBytes("JPEG") << true;
    QTest::newRow("ICO") << ImageBytes("ICO") << true;
    QTest::newRow("largest size") << ImageBytes("PNG", QSize(1024, 1024)) << true;
    QTest::newRow("one pixel too wide") << ImageBytes("PNG", QSize(1025, 1)) << false;
    QTest::newRow("one pixel too high") << ImageBytes("BMP", QSize(1, 1025)) << false;
    QTest::newRow("PNG stating 30000 x 30000") << PngStating(30000, 30000) << false;
    // Qt reads it, but drawing a vector image can take the window's thread for long.
    QTest::newRow("SVG of 1 MiB") << SvgBytes(1024 * 1024) << false;
    QTest::newRow("small SVG") << SvgBytes(200) << false;
}

void TestGameEntry::icon()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shown);

    QElapsedTimer clock;
    clock.start();
    QWidget parent;
    GameEntry entry(Info(u"Game"_qs, bytes), u"Download"_qs, &parent);
    const QIcon icon = Button(entry)->icon();
    QCOMPARE(icon.isNull(), !shown);
    QCOMPARE(icon.pixmap(16, 16).isNull(), !shown);
    QCOMPARE(IconImage(bytes).isNull(), !shown);
    // Nothing that is refused is decoded: a few milliseconds, far below this.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(entry.Info().icon, bytes);
    // Without a picture the button keeps its shape and stays usable.
    QCOMPARE(Button(entry)->minimumSize(), QSize(64, 64));
    QVERIFY(Button(entry)->isFlat());
    QVERIFY(Button(entry)->text().isEmpty());
    QVERIFY(Button(entry)->isEnabled());
}

void TestGameEntry::catalogueTextNamesResources_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("names");

    QTest::newRow("plain") << u"Space Game"_qs << false;
    QTest::newRow("formatting") << u"<b>Space</b> <i>Game</i> &amp; <font color=red>x</font>"_qs
                                << false;
    QTest::newRow("a link") << u"<a href=\"file:///etc/passwd\">site</a>"_qs << false;
    QTest::newRow("escaped tag") << u"&lt;img src=\"/dev/zero\"&gt;"_qs << false;
    QTest::newRow("image") << u"<img src=\"/dev/zero\">"_qs << true;
    QTest::newRow("image URL") << u"x <IMG SRC='file:///etc/passwd'>"_qs << true;
    QTest::newRow("image in data URL")
        << u"<img src=\"data:image/svg+xml;base64,PHN2Zy8+\">"_qs << true;
    QTest::newRow("table background") << u"<table background=\"/dev/zero\"><tr><td>x</td></tr>"
                                         "</table>"_qs
                                      << true;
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

    const qsizetype size = 32 * 1024 * 1024;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"large.png"_qs);
    QVERIFY(WriteFile(file, QByteArray(size, 'z')));
    title.replace(u"{file}"_qs, file);
    description.replace(u"{file}"_qs, file);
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
    parent.grab();
    ShowToolTip(Button(*entry), Button(*entry)->toolTip());
    ShowToolTip(Title(*entry), Title(*entry)->toolTip());
    QCoreApplication::processEvents();
    const qint64 read = BytesRead() - before;
    QVERIFY2(read < size / 4, qPrintable(QString::number(read)));

    // Still the catalogue's text, word for word, and the entry still answers.
    QCOMPARE(Title(*entry)->text(), title);
    QCOMPARE(entry->Info().description, description);
    QTextDocument tip;
    tip.setHtml(Button(*entry)->toolTip());
    QCOMPARE(tip.toPlainText(), u"Download "_qs + title);
    QVERIFY(Button(*entry)->isEnabled());
}

void TestGameEntry::questionsShowTitlesAsText_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("question");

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
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        format = box->textFormat();
        box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(QMetaObject::invokeMethod(entry, slot.constData()));
    QCOMPARE(text, question);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(!QApplication::activeModalWidget());
    delete entry;
}

void TestGameEntry::releaseRunsTheButtonAction()
{
    // An available game asks before it downloads; answering Cancel shows that the
    // button's release reached the entry, and nothing else happens.
    QWidget parent;
    auto *entry = new GameEntry(Info(u"Broken Icon"_qs, "no image"), u"Download"_qs, &parent);
    QSignalSpy released(Button(*entry), &QPushButton::released);
    QSignalSpy clicked(Button(*entry), &QPushButton::clicked);

    QString boxTitle;
    QString boxText;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxTitle = box->windowTitle();
        boxText = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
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
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *action : menu->actions())
                shown.append(action->text());
            menu->close();
        }
    });
    emit Button(*entry)->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), u"Launch"_qs);
    QVERIFY(!QApplication::activePopupWidget());
    delete entry;
}

QTEST_MAIN(TestGameEntry)
#include "tst_gameentry.moc"
