/*
 * Holds zol_publish's help texts: one general page and one page per command, kept as constant
 * strings in an anonymous namespace. PublishHelp picks the page by command name and falls back to
 * the general page for an empty or unknown name, which is what a bare "--help" or "help" produces.
 * Each page restates rules enforced in the argument parser and the command code, such as which
 * options are required, which may repeat, which take no value, the ranges of values and the
 * defaults. A change to any of those rules needs the matching wording changed here, since nothing
 * ties the text to the code.
 */
#include "PublishHelp.h"

namespace {

// Returned for an empty or unknown command name. Its command list should name the same nine
// commands that ParsePublishArguments accepts, and its exit codes repeat the values of
// PublishExit: 0 ExitOk, 1 ExitFailed, 2 ExitUsage.
const QString Overview = QStringLiteral(
    "Usage: zol_publish <command> [arguments]\n"
    "\n"
    "Turns a publisher's web root into the files the Z/O/L portal reads. The web root\n"
    "is laid out as the web server serves it:\n"
    "  <webroot>/library.db                          the catalogue (written by game, client)\n"
    "  <webroot>/client_<platform>_<major>_<minor>/  one folder per engine client build\n"
    "  <webroot>/<nickname>/                         one folder per game, with patch.db\n"
    "\n"
    "Commands:\n"
    "  marker     write the game's marker <webroot>/<nickname>/game.zol\n"
    "  manifest   write <webroot>/<nickname>/patch.db from the game's files\n"
    "  client     list the files of an engine client build in <webroot>/library.db\n"
    "  game       add or replace a game in <webroot>/library.db\n"
    "  list       show the games and client builds of <webroot>/library.db\n"
    "  remove     take a game out of <webroot>/library.db\n"
    "  keygen     make a key pair for signing (once, kept offline)\n"
    "  sign       sign library.db and every <nickname>/patch.db\n"
    "  verify     check every signature as the portal will\n"
    "\n"
    "A usual order: marker, manifest, client, game, sign. Run manifest again after\n"
    "any change of a game's files, client after any change of a build, and sign\n"
    "after any of them when the portals pin your public key.\n"
    "\"zol_publish <command> --help\" describes a command. Folders may be given\n"
    "relative to the current folder or in full.\n"
    "\n"
    "Databases are replaced as a whole: a new file is written beside the old one and\n"
    "renamed over it, so a failed run leaves them as they were.\n"
    "Exit codes: 0 done, 1 the command failed, 2 wrong arguments.\n");

// Restates PublishManifest and WriteManifestRows: patch.db is skipped while scanning, only the
// chosen platform's rows are replaced, and a pattern matching no file fails in EditablePaths. The
// stated default is the value ManifestRequest starts with, which Platform leaves in place when
// --platform is absent.
const QString ManifestHelp = QStringLiteral(
    "Usage: zol_publish manifest <webroot>/<nickname> [--platform windows|linux|mac]\n"
    "                            [--editable PATTERN]...\n"
    "\n"
    "Writes patch.db in the game folder: a table files(filepath, crc, size, platform)\n"
    "with every file below the folder except patch.db itself (paths with \"/\", sorted,\n"
    "lower-case hexadecimal MD5, sizes in bytes), and a table editable(filepath,\n"
    "platform) with the files a player may change, which a patch leaves alone.\n"
    "Rows of other platforms already in patch.db are kept.\n"
    "\n"
    "  --platform NAME      the platform of the rows: windows (default), linux or mac;\n"
    "                       the portal downloads the windows rows\n"
    "  --editable PATTERN   mark the files matching PATTERN as editable; may be given\n"
    "                       several times; a pattern that matches no file is an error\n"
    "\n"
    "PATTERN is matched against the whole path below the game folder, with letter\n"
    "case: * is any run of characters within one name, ? one such character, ** any\n"
    "run across folders, **/ zero or more folders; every other character stands for\n"
    "itself. Quote patterns so the shell does not expand them. Examples:\n"
    "  'config/*.ini'   config/video.ini, not config/old/video.ini\n"
    "  'saves/**'       every file below saves\n"
    "  '**/user.cfg'    user.cfg in the folder itself or in any sub-folder\n"
    "\n"
    "File names the portal refuses (with \"\\\", \":\" or control characters) and names\n"
    "it cannot fetch (with \"#\", \"?\" or \"%\", which would change the web address)\n"
    "stop the command with an error naming the file, as does such a game folder name.\n"
    "patch.db lists game.zol like any file: write the marker first.\n");

// The usage line lists the six options the parser gives game. --uuid, --nickname and --title are
// read by Required and --engine by Engine, so all four fail when absent. --description and --icon
// go through Optional and fail only when given empty. The Latin-1 wording follows DescriptionBytes
// and the marker warning follows CheckMarker and ManifestListsMarker.
const QString GameHelp = QStringLiteral(
    "Usage: zol_publish game <webroot> --uuid UUID --nickname NICKNAME --title TITLE\n"
    "                        --engine MAJOR.MINOR [--description FILE] [--icon IMAGE]\n"
    "\n"
    "Adds the game to the games table of <webroot>/library.db, or replaces the whole\n"
    "row of the game with the same uuid (letter case aside); give --description and\n"
    "--icon again when replacing. Creates library.db and its tables when missing.\n"
    "The game's marker <webroot>/<nickname>/game.zol must name UUID, or the portal\n"
    "would never list the game as installed (see zol_publish marker --help). A\n"
    "warning follows when patch.db lacks the marker as it is now.\n"
    "\n"
    "  --uuid UUID            the game's identifier and the name of its folder on the\n"
    "                         player's disk\n"
    "  --nickname NICKNAME    the name of the game's folder, <webroot>/<nickname>; no\n"
    "                         other game may use it\n"
    "  --title TITLE          the title the portal shows\n"
    "  --engine MAJOR.MINOR   the engine version; the portal installs the client build\n"
    "                         client_windows_<major>_<minor> with the game\n"
    "  --description FILE     a text file shown as the game's tool tip; UTF-8 text is\n"
    "                         stored as Latin-1, the only characters the portal shows\n"
    "  --icon IMAGE           a PNG, JPEG, BMP, GIF or ICO image of at most\n"
    "                         1024 x 1024 pixels, shown as the game's icon\n"
    "\n"
    "UUID and NICKNAME must be plain folder names: no \"/\", \"\\\", \":\" or control\n"
    "characters, not \".\" or \"..\", not ending in a dot or a blank, not beginning\n"
    "with \".\" and not \"plugins\" (names the portal keeps for itself). NICKNAME is\n"
    "part of every web address of the game, so \"#\", \"?\" and \"%\" are refused too.\n");

// Matches the parser's client branch: two positional arguments, the web root first and the build
// folder second, --engine required through Engine, and --platform optional through Platform with
// the same default as ClientRequest.
const QString ClientHelp = QStringLiteral(
    "Usage: zol_publish client <webroot> <build-folder> --engine MAJOR.MINOR\n"
    "                          [--platform windows|linux|mac]\n"
    "\n"
    "Rewrites the clients rows of one engine client build in <webroot>/library.db:\n"
    "name client_<platform>_<major>_<minor>, filepath <build-name>/<path>, crc and size\n"
    "of every file below the build folder. Rows of other builds are kept. Creates\n"
    "library.db and its tables when missing.\n"
    "\n"
    "<build-folder> is the build's folder directly inside the web root, given as a\n"
    "path or as its bare name, and named like the build (client_windows_1_2 for\n"
    "--engine 1.2). The portal copies the build's files into the game's folder and\n"
    "launches the game by starting zol_client.exe from there.\n"
    "\n"
    "  --engine MAJOR.MINOR   the engine version of the build\n"
    "  --platform NAME        windows (default), linux or mac; the portal asks for\n"
    "                         the windows builds\n");

// Restates PublishMarker. CREATE TABLE IF NOT EXISTS keeps an existing table and the UPDATE sets
// only the uuid column, which is why other settings survive. Manifest must run afterwards because
// PublishManifest lists whatever files are present and only warns when game.zol is missing.
const QString MarkerHelp = QStringLiteral(
    "Usage: zol_publish marker <webroot>/<nickname> --uuid UUID\n"
    "\n"
    "Writes game.zol in the game folder, a SQLite database with a table\n"
    "settings(uuid). Once downloaded, it tells the portal that the game is installed.\n"
    "An existing game.zol keeps its other settings; only the uuid is set. Run\n"
    "manifest afterwards so that patch.db lists it.\n"
    "\n"
    "  --uuid UUID   the game's uuid, as given to zol_publish game\n");

// The parser gives list one positional argument and no options apart from --help.
const QString ListHelp = QStringLiteral(
    "Usage: zol_publish list <webroot>\n"
    "\n"
    "Shows what <webroot>/library.db offers: every game with its uuid, nickname,\n"
    "engine version and title, in the order the portal lists them, and every client\n"
    "build with its number of files and bytes. Only reads; nothing is changed.\n");

// Names the game by --uuid, the only option the parser gives remove, which Required makes
// mandatory.
const QString RemoveHelp = QStringLiteral(
    "Usage: zol_publish remove <webroot> --uuid UUID\n"
    "\n"
    "Takes the game with this uuid (letter case aside) out of the games table of\n"
    "<webroot>/library.db, so the portal no longer lists it. The game's folder\n"
    "<webroot>/<nickname> and the client builds stay as they are: delete the folder\n"
    "yourself if it should go too. Players keep what they have installed.\n"
    "\n"
    "  --uuid UUID   the game's uuid, as zol_publish list shows it\n");

// --no-password is the only flag option in the parser, so it takes no "=" value; the two
// positional arguments come secret key file first, public key file second.
const QString KeygenHelp = QStringLiteral(
    "Usage: zol_publish keygen <secret-key> <public-key> [--no-password]\n"
    "\n"
    "Makes a minisign key pair. The secret key file (mode 0600) signs; keep it\n"
    "offline. The public key file is what minisign -V -p reads, and its second line\n"
    "is what goes into zol_portal.ini as [web] publickey=. Existing files are never\n"
    "replaced. The secret key is encrypted as minisign does it (scrypt, 1 GiB) with\n"
    "the password from ZOL_PUBLISH_PASSWORD or, failing that, asked twice on the\n"
    "terminal. Keys made by minisign -G work here, and these work in minisign.\n"
    "\n"
    "  --no-password   store the secret key unencrypted (minisign's -W)\n");

// --key is mandatory through Required. The range 1 to 999999 is the one the parser's pattern for
// --valid-days allows.
const QString SignHelp = QStringLiteral(
    "Usage: zol_publish sign <webroot> --key <secret-key> [--valid-days N]\n"
    "\n"
    "Writes library.db.minisig beside <webroot>/library.db and patch.db.minisig\n"
    "beside every <webroot>/<nickname>/patch.db, with the trusted comment\n"
    "timestamp:<now> file:<path from the web root>. A portal refuses a signature for\n"
    "another file and one older than the signature of what it has installed.\n"
    "\n"
    "  --key FILE       the secret key (password as for keygen when it is encrypted)\n"
    "  --valid-days N   add expires:<now + N days>; portals refuse the files after\n"
    "                   that, so sign again before then\n");

// --publickey is mandatory through Required. The exit code 1 named here is ExitFailed in
// PublishExit.
const QString VerifyHelp =
    QStringLiteral("Usage: zol_publish verify <webroot> --publickey KEY\n"
                   "\n"
                   "Checks the signature of library.db and of every <nickname>/patch.db as the\n"
                   "portal will, and names each one that is missing, stale (the file changed\n"
                   "after signing), for another file, expired or bad. Exit code 1 when any is.\n"
                   "\n"
                   "  --publickey KEY   the public key line (RWQ...) or the public key file\n");

} // namespace

// Compares exact, case-sensitive names, so "Game" or a misspelt name gets the overview instead of
// an error.
QString PublishHelp(const QString &command)
{
    if (command == u"manifest")
        return ManifestHelp;
    if (command == u"game")
        return GameHelp;
    if (command == u"client")
        return ClientHelp;
    if (command == u"marker")
        return MarkerHelp;
    if (command == u"list")
        return ListHelp;
    if (command == u"remove")
        return RemoveHelp;
    if (command == u"keygen")
        return KeygenHelp;
    if (command == u"sign")
        return SignHelp;
    if (command == u"verify")
        return VerifyHelp;
    return Overview;
}
