/*
 * Checks two start-up helpers on a bare widget and an icon. SetProgramTitle is given a null, an
 * empty and a textual extra. ProgramIcon is drawn at three sizes and checked for see-through
 * corners and an opaque middle.
 */
#include "app/Startup.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QTest>
#include <QWidget>

class TestProgramTitle : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void icon_data();
    void icon();
};

void TestProgramTitle::title_data()
{
    QTest::addColumn<bool>("withExtra");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("expected");
    // A null extra gives the plain title. An empty one still adds the space before it, so these
    // two rows differ only by one trailing space.
    QTest::newRow("null") << false << QByteArray() << QStringLiteral("Z/O/L Portal v1.0");
    QTest::newRow("empty, as start-up passes it")
        << true << QByteArray("") << QStringLiteral("Z/O/L Portal v1.0 ");
    QTest::newRow("text") << true << QByteArray("beta 2")
                          << QStringLiteral("Z/O/L Portal v1.0 beta 2");
}

void TestProgramTitle::title()
{
    QFETCH(bool, withExtra);
    QFETCH(QByteArray, extra);
    QFETCH(QString, expected);
    QWidget window;
    // A different title is set first, so the compare proves the call replaced it and did not just
    // leave a default.
    window.setWindowTitle(QStringLiteral("before"));
    // withExtra picks between a real nullptr and the byte array's pointer; for QByteArray("")
    // constData points at an empty string, not at null.
    SetProgramTitle(&window, withExtra ? extra.constData() : nullptr);
    QCOMPARE(window.windowTitle(), expected);
}

void TestProgramTitle::icon_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("menu") << 16;
    QTest::newRow("title bar") << 32;
    QTest::newRow("task switcher") << 256;
}

// The SVG is drawn, not only found: that needs the resource and Qt's SVG plug-ins.
void TestProgramTitle::icon()
{
    QFETCH(int, size);
    const QIcon icon = ProgramIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(size, size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // Rounded corners stay transparent; the middle is covered.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // At size 16 this samples pixel (8, 8), at 256 pixel (128, 128).
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

QTEST_MAIN(TestProgramTitle)
#include "tst_programtitle.moc"
