/*
 * Entry point of the publishing command-line tool. It parses the arguments into one command, runs
 * the matching publish or signing operation, and collects its result in a report. Password prompts
 * take an environment value first, then a non-echoed line read from the terminal. When stderr is a
 * terminal, a hashing progress line is shown. After a successful run, a warning may be added about
 * a changed signed file. Report lines go to stdout, warnings and errors to stderr, and the exit
 * code reflects the outcome.
 */
#include "CommandSupport.h"
#include "PublishArguments.h"
#include "PublishCommands.h"
#include "SigningCommands.h"
#include "trust/SignatureCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void Print(std::FILE *stream, const QString &text)
{
    // Flushing makes a progress line that has no newline appear at once.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// One line from the terminal, not echoed.
std::optional<QByteArray> AskTerminal(const char *prompt)
{
    // The controlling terminal is opened directly, so the prompt and answer work even when stdin
    // or stdout are redirected; with no terminal the result is nullopt.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    termios saved{};
    // Echo is turned off only if the current settings could be read, since those settings are
    // needed to restore the terminal afterwards.
    const bool quiet = tcgetattr(tty, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH discards any input typed before the prompt.
        tcsetattr(tty, TCSAFLUSH, &silent);
    }
    (void)!::write(tty, prompt, strlen(prompt));
    QByteArray line;
    char c = 0;
    bool ended = false;
    // One byte is read at a time up to the newline; end of input or an error before a newline
    // leaves ended false.
    while (::read(tty, &c, 1) == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line.append(c);
    }
    // The newline is written because the user's Enter key was not echoed.
    if (quiet)
        tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    // A line cut off without a newline is rejected rather than returned in part.
    if (!ended)
        return std::nullopt;
    // A trailing carriage return is dropped, e.g. "abc\r\n" yields "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QByteArray> Password(bool confirm)
{
    // A non-empty environment value is used as is and skips the confirmation prompt; an empty
    // value falls through to the prompt.
    const QByteArray fromEnvironment = qgetenv("ZOL_PUBLISH_PASSWORD");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const std::optional<QByteArray> first = AskTerminal("Password: ");
    // A failed first read is returned as nullopt without asking again.
    if (!first || !confirm)
        return first;
    // A failed second read is nullopt, so it also counts as a mismatch.
    if (AskTerminal("Password (one more time): ") != first) {
        Print(stderr, QStringLiteral("zol_publish: the passwords differ\n"));
        return std::nullopt;
    }
    return first;
}

// The signed file a command changes, if any.
void WarnOfSignedChange(const PublishCommand &command, PublishReport &report)
{
    std::optional<QString> warning;
    switch (command.kind) {
    case PublishCommand::Kind::Game:
    case PublishCommand::Kind::Client:
    case PublishCommand::Kind::Remove: {
        const QString root = command.kind == PublishCommand::Kind::Game ? command.game.webRoot
                             : command.kind == PublishCommand::Kind::Client
                                 ? command.client.webRoot
                                 : command.remove.webRoot;
        warning = SignedFileChanged(QDir(root).filePath(CatalogueFileName()), CatalogueFileName());
        break;
    }
    case PublishCommand::Kind::Manifest: {
        const QString folder = QDir::cleanPath(command.manifest.folder);
        // The label is the folder's own name plus the manifest name; cleanPath drops a trailing
        // slash, so "/srv/pkg/" gives "pkg/" followed by the manifest name.
        warning = SignedFileChanged(QDir(folder).filePath(ManifestFileName()),
                                    QFileInfo(QDir(folder).absolutePath()).fileName() + u'/' +
                                        ManifestFileName());
        break;
    }
    // Other kinds of command add no warning.
    default:
        break;
    }
    if (warning)
        report.warnings << *warning;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name.
    const PublishCommand command = ParsePublishArguments(app.arguments().mid(1));
    if (command.kind == PublishCommand::Kind::Help) {
        Print(stdout, command.text);
        return ExitOk;
    }
    if (command.kind == PublishCommand::Kind::Usage) {
        Print(stderr, QStringLiteral("zol_publish: %1\n").arg(command.text));
        return ExitUsage;
    }

    // The progress line rewrites itself with "\r", which only a terminal shows as intended.
    bool progressShown = false;
    HashProgress progress;
    // Off a terminal, progress stays default-constructed.
    if (isatty(STDERR_FILENO)) {
        // progressShown is captured by reference, so main knows whether a progress line needs
        // ending.
        progress = [&progressShown](qsizetype done, qsizetype total) {
            Print(stderr, QStringLiteral("\rhashing %1/%2")
                              .arg(QString::number(done), CountOf(total, QStringLiteral("file"),
                                                                  QStringLiteral("files"))));
            progressShown = true;
        };
    }

    PublishReport report;
    switch (command.kind) {
    case PublishCommand::Kind::Manifest:
        report = PublishManifest(command.manifest, progress);
        break;
    case PublishCommand::Kind::Game:
        report = PublishGame(command.game);
        break;
    case PublishCommand::Kind::Client:
        report = PublishClient(command.client, progress);
        break;
    case PublishCommand::Kind::Marker:
        report = PublishMarker(command.marker);
        break;
    case PublishCommand::Kind::List:
        report = PublishList(command.list);
        break;
    case PublishCommand::Kind::Remove:
        report = PublishRemove(command.remove);
        break;
    case PublishCommand::Kind::Keygen:
        report = PublishKeygen(command.keygen, Password);
        break;
    case PublishCommand::Kind::Sign:
        report = PublishSign(command.sign, Password, QDateTime::currentSecsSinceEpoch());
        break;
    case PublishCommand::Kind::Verify:
        report = PublishVerify(command.verify, QDateTime::currentSecsSinceEpoch());
        break;
    // These two kinds returned above, so nothing runs for them here.
    case PublishCommand::Kind::Help:
    case PublishCommand::Kind::Usage:
        break;
    }
    // Ends the progress line so later messages start on a fresh line.
    if (progressShown)
        Print(stderr, QStringLiteral("\n"));
    // The signed-file warning is added only after a successful run.
    if (report.ok)
        WarnOfSignedChange(command, report);
    if (!report.ok) {
        // verify names every file before it fails.
        for (const QString &line : std::as_const(report.lines))
            Print(stdout, line + u'\n');
        Print(stderr, QStringLiteral("zol_publish: %1\n").arg(report.error));
        return ExitFailed;
    }
    // Warnings go to stderr before the results are written to stdout.
    for (const QString &warning : std::as_const(report.warnings))
        Print(stderr, QStringLiteral("zol_publish: warning: %1\n").arg(warning));
    for (const QString &line : std::as_const(report.lines))
        Print(stdout, line + u'\n');
    return ExitOk;
}
