/*
 * Table-driven checks of the path predicates: IsSafeRelativePath on relative paths a download may
 * write, and IsSafeFolderName, IsGameFolderName and IsGameUuidFolderName on single folder names.
 * Each data row gives an input and the expected verdicts, and the runner compares every predicate
 * against them. In every folder row a name that is not safe is neither a game folder nor a uuid
 * folder, and every name allowed as a uuid folder is also allowed as a game folder.
 */
#include "download/PathRules.h"

#include <QtTest>

class TestPathRules : public QObject
{
    Q_OBJECT

private slots:
    void relativePath_data();
    void relativePath();
    void folderName_data();
    void folderName();
};

void TestPathRules::relativePath_data()
{
    // Whether IsSafeRelativePath should accept the path.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");

    QTest::newRow("plain file") << QStringLiteral("game.zol") << true;
    QTest::newRow("sub-folders") << QStringLiteral("data/maps/a.map") << true;
    // Two dots are rejected only as a whole segment, not inside a name.
    QTest::newRow("dots inside a name") << QStringLiteral("a..b/c.d.e") << true;
    QTest::newRow("blank inside a name") << QStringLiteral("my maps/a b.map") << true;
    // Non-ASCII letters pass; only the control characters below are refused.
    QTest::newRow("non-ASCII") << QStringLiteral(u"d\u00e9j\u00e0/\u00fc.txt") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
    // Parent segments fail wherever they stand: at the start, in the middle, or at the end.
    QTest::newRow("parent") << QStringLiteral("../x") << false;
    QTest::newRow("parent inside") << QStringLiteral("a/../../x") << false;
    QTest::newRow("parent at the end") << QStringLiteral("a/..") << false;
    // A "." segment fails too, as does an empty one, whether doubled slash or trailing slash.
    QTest::newRow("current folder") << QStringLiteral("./a") << false;
    QTest::newRow("empty segment") << QStringLiteral("a//b") << false;
    QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
    // Windows drive forms fail both with a slash after the colon and without one.
    QTest::newRow("drive letter") << QStringLiteral("C:/Windows/x.dll") << false;
    QTest::newRow("drive relative") << QStringLiteral("C:x.dll") << false;
    // A backslash fails even where it only separates names, so paths use forward slashes alone.
    QTest::newRow("backslash parent") << QStringLiteral("..\\x") << false;
    QTest::newRow("backslash separator") << QStringLiteral("a\\b") << false;
    QTest::newRow("UNC") << QStringLiteral("\\\\host\\share\\x") << false;
    // Control characters such as newline, NUL and DEL anywhere in the path make it unsafe.
    QTest::newRow("newline") << QStringLiteral("a\nb") << false;
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("DEL") << QString(QStringLiteral("a") + QChar(0x7f)) << false;
    // The copies the portal keeps aside in a game's folder.
    QTest::newRow("the marker's copy") << QStringLiteral(".game.zol.zolaside") << false;
    // A segment ending in ".zolaside" fails whether it is the file itself or a folder above it.
    QTest::newRow("inside the scripts' copy") << QStringLiteral(".scripts.zolaside/a.lua") << false;
    // The suffix is matched in any letter case and at any depth.
    QTest::newRow("below a folder, other case") << QStringLiteral("demo/X.ZolAside") << false;
    // The word in the middle of a name does not count; only a name ending in it is refused.
    QTest::newRow("the word inside a name") << QStringLiteral("a.zolaside.txt") << true;
}

void TestPathRules::relativePath()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeRelativePath(path), safe);
}

void TestPathRules::folderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<bool>("gameFolder"); // may name a game's folder
    QTest::addColumn<bool>("uuidFolder"); // may name a game's uuid folder

    // A uuid-shaped name passes all three checks.
    QTest::newRow("uuid") << QStringLiteral("6f1c2a0e-8d55-4b7e-9a0b-2c1f9d3e4a5b") << true << true
                          << true;
    QTest::newRow("nickname") << QStringLiteral("demo") << true << true << true;
    // A dot inside a name is fine, unlike a trailing one.
    QTest::newRow("dot inside") << QStringLiteral("v1.2") << true << true << true;
    QTest::newRow("empty") << QString() << false << false << false;
    QTest::newRow("current") << QStringLiteral(".") << false << false << false;
    QTest::newRow("parent") << QStringLiteral("..") << false << false << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false << false << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false << false << false;
    // A colon is refused, so a drive name cannot pass as a folder.
    QTest::newRow("colon") << QStringLiteral("c:") << false << false << false;
    // Windows drops a trailing dot or blank from names, so these are refused outright.
    QTest::newRow("trailing dot") << QStringLiteral("name.") << false << false << false;
    QTest::newRow("trailing blank") << QStringLiteral("name ") << false << false << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false << false << false;
    // Names the portal and Qt use beside the program.
    QTest::newRow("hidden") << QStringLiteral(".ssh") << true << false << false;
    QTest::newRow("hidden config") << QStringLiteral(".config") << true << false << false;
    QTest::newRow("plug-ins") << QStringLiteral("plugins") << true << false << false;
    // The plug-ins name is matched in any letter case.
    QTest::newRow("plug-ins, other case") << QStringLiteral("PlugIns") << true << false << false;
    // Only the whole name is reserved; containing it is fine.
    QTest::newRow("plug-ins inside a name") << QStringLiteral("myplugins") << true << true << true;
    QTest::newRow("any other existing folder")
        << QStringLiteral("Documents") << true << true << true;
    // Where Qt looks for plug-ins beside the program, and the portal's own
    // files: fine inside a game's folder, not as one.
    QTest::newRow("image plug-ins") << QStringLiteral("imageformats") << true << true << false;
    QTest::newRow("platform plug-ins, other case")
        << QStringLiteral("Platforms") << true << true << false;
    QTest::newRow("sql drivers") << QStringLiteral("sqldrivers") << true << true << false;
    // The portal's own catalogue and settings names are reserved the same way, in any case.
    QTest::newRow("the catalogue") << QStringLiteral("library.db") << true << true << false;
    QTest::newRow("the settings") << QStringLiteral("ZOL_PORTAL.INI") << true << true << false;
}

void TestPathRules::folderName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QFETCH(bool, gameFolder);
    QFETCH(bool, uuidFolder);
    // All three predicates are checked on the same name, so one row pins how they relate.
    QCOMPARE(IsSafeFolderName(name), safe);
    QCOMPARE(IsGameFolderName(name), gameFolder);
    QCOMPARE(IsGameUuidFolderName(name), uuidFolder);
}

QTEST_GUILESS_MAIN(TestPathRules)
#include "tst_pathrules.moc"
