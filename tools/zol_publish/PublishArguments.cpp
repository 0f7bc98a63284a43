/*
 * Turns zol_publish's argument list into a PublishCommand. ParsePublishArguments picks the command
 * from the first argument and sets the options it accepts and the names of its positional
 * arguments. Split then sorts the rest into positional values and named option values. Positional
 * checks their count and that none is empty, and Required, Optional, Engine and Platform read
 * single option values into the command's request. Any failure becomes a Usage result whose text
 * ends with a pointer to that command's help. --help or -h after a known command yields Help
 * instead, unless Split has already failed.
 */
#include "PublishArguments.h"

#include "app/CommandLine.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// One option a command accepts. The brace lists in ParsePublishArguments fill the fields in order:
// {name}, {name, repeatable} or {name, repeatable, flag}.
struct OptionSpec
{
    QString name; // without the leading "--"
    // When false, a second occurrence makes Split fail; when true, each occurrence appends one
    // more value under the name.
    bool repeatable = false;
    bool flag = false; // takes no value
};

// Split's result: positional arguments in the order given, and each option's values in order,
// keyed by the name without dashes.
struct RawArguments
{
    QStringList positional;
    QHash<QString, QStringList> options;
    bool help = false;
};

// Appended to every usage error of a known command; for "game" it gives " (see zol_publish game
// --help)".
QString SeeHelp(const QString &command)
{
    return QStringLiteral(" (see zol_publish %1 --help)").arg(command);
}

// Splits options from positional arguments; fills `error` on an unknown,
// repeated or value-less option.
bool Split(const QString &command, const QStringList &arguments, const QList<OptionSpec> &specs,
           RawArguments *raw, QString *error)
{
    // Once "--" is seen, every later argument is positional, even one that starts with '-'.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        // A lone "-" and anything not starting with '-' are positional; a value that follows an
        // option as its own argument never reaches here, because the branch that reads it consumes
        // it first.
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            raw->positional << argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        // Checked before the specs, so every command accepts --help and -h without listing them.
        if (argument == u"--help" || argument == u"-h") {
            raw->help = true;
            continue;
        }
        // No single-dash option other than -h exists, so "-x" fails here.
        if (!argument.startsWith(u"--")) {
            *error = QStringLiteral("%1: unknown option %2").arg(command, argument);
            return false;
        }
        // The name is the text between "--" and the first '='. For "--title=My Game", equals is 7,
        // so mid(2, 5) gives "title" and the value is "My Game"; without '=', mid(2, -1) takes the
        // rest.
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const auto spec = std::find_if(specs.cbegin(), specs.cend(),
                                       [&](const OptionSpec &s) { return s.name == name; });
        if (spec == specs.cend()) {
            *error = QStringLiteral("%1: unknown option --%2").arg(command, name);
            return false;
        }
        QString value;
        // A flag stores an empty value, so callers test its presence with contains() rather than
        // reading the value.
        if (spec->flag) {
            if (equals >= 0) {
                *error = QStringLiteral("%1: --%2 takes no value").arg(command, name);
                return false;
            }
        } else if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--title --help" sets the
            // title to "--help" and does not ask for help.
            value = arguments.at(++i);
        } else {
            *error = QStringLiteral("%1: --%2 needs a value").arg(command, name);
            return false;
        }
        // Runs after the value is read, so a repeated non-repeatable option fails even when both
        // values are well formed; --editable accumulates instead.
        if (!spec->repeatable && raw->options.contains(name)) {
            *error = QStringLiteral("%1: --%2 is given twice").arg(command, name);
            return false;
        }
        raw->options[name] << value;
    }
    return true;
}

// Requires exactly names.size() positional values, none of them empty; names only supplies the
// wording. With names {"the web root", "the build folder"} and one argument, the error is "client:
// the build folder is missing".
bool Positional(const QString &command, const RawArguments &raw, const QStringList &names,
                QString *error)
{
    if (raw.positional.size() < names.size()) {
        *error = QStringLiteral("%1: %2 is missing").arg(command, names.at(raw.positional.size()));
        return false;
    }
    if (raw.positional.size() > names.size()) {
        *error = QStringLiteral("%1: unexpected argument %2")
                     .arg(command, raw.positional.at(names.size()));
        return false;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (raw.positional.at(i).isEmpty()) {
            *error = QStringLiteral("%1: %2 is empty").arg(command, names.at(i));
            return false;
        }
    }
    return true;
}

// Takes the first value, the only one, since Split rejects a second one for every option read this
// way. An empty value such as "--uuid=" passes here, unlike in Optional.
bool Required(const QString &command, const RawArguments &raw, const QString &name, QString *value,
              QString *error)
{
    if (!raw.options.contains(name)) {
        *error = QStringLiteral("%1: --%2 is required").arg(command, name);
        return false;
    }
    *value = raw.options.value(name).constFirst();
    return true;
}

bool Engine(const QString &command, const RawArguments &raw, int *major, int *minor, QString *error)
{
    QString text;
    if (!Required(command, raw, QStringLiteral("engine"), &text, error))
        return false;
    // Each part has 1 to 9 digits, so toInt stays within int, at most 999999999. "1.2" gives major
    // 1 and minor 2; "1", "1.2.3" and "v1.2" fail; "01.02" passes as 1 and 2.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("%1: --engine %2 is not of the form MAJOR.MINOR (such as 1.2)")
                     .arg(command, text);
        return false;
    }
    *major = match.captured(1).toInt();
    *minor = match.captured(2).toInt();
    return true;
}

// Leaves *platform untouched when --platform is absent, so the request's default stands. Otherwise
// the name must equal PlatformName of one of the numbers 1 to 3, and that number is stored.
bool Platform(const QString &command, const RawArguments &raw, int *platform, QString *error)
{
    if (!raw.options.contains(QStringLiteral("platform")))
        return true;
    const QString name = raw.options.value(QStringLiteral("platform")).constFirst();
    for (int number = 1; number <= 3; ++number) {
        if (name == QString::fromLatin1(PlatformName(number))) {
            *platform = number;
            return true;
        }
    }
    *error = QStringLiteral("%1: --platform %2 is not windows, linux or mac").arg(command, name);
    return false;
}

// An absent option succeeds and leaves *value as it was, empty in a fresh request. A present but
// empty value fails, because callers read an empty string as "not given".
bool Optional(const RawArguments &raw, const QString &name, QString *value, QString *error,
              const QString &command)
{
    if (!raw.options.contains(name))
        return true;
    *value = raw.options.value(name).constFirst();
    if (value->isEmpty()) {
        *error = QStringLiteral("%1: --%2 is empty").arg(command, name);
        return false;
    }
    return true;
}

} // namespace

// The usage and help lambdas stamp kind and text on the shared result and return a copy of it, so
// each early return carries the request fields filled so far.
PublishCommand ParsePublishArguments(const QStringList &arguments)
{
    PublishCommand result;
    const auto usage = [&result](const QString &text) {
        result.kind = PublishCommand::Kind::Usage;
        result.text = text;
        return result;
    };
    const auto help = [&result](const QString &command) {
        result.kind = PublishCommand::Kind::Help;
        result.text = PublishHelp(command);
        return result;
    };

    // With no arguments there is no command name to put in the help pointer, hence the general
    // wording.
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given (see zol_publish --help)"));
    const QString command = arguments.constFirst();
    // For a bare "help", arguments.value(1) is empty and PublishHelp returns the overview; "help
    // game" gives game's page.
    if (command == u"--help" || command == u"-h" || command == u"help")
        return help(arguments.value(1));

    // Only manifest's --editable is repeatable and only keygen's --no-password is a flag; list
    // gets no specs, so any option other than --help is unknown to it.
    QList<OptionSpec> specs;
    QStringList positionalNames;
    if (command == u"manifest") {
        specs = {{QStringLiteral("platform")}, {QStringLiteral("editable"), true}};
        positionalNames = {QStringLiteral("the game folder")};
    } else if (command == u"game") {
        specs = {{QStringLiteral("uuid")},        {QStringLiteral("nickname")},
                 {QStringLiteral("title")},       {QStringLiteral("engine")},
                 {QStringLiteral("description")}, {QStringLiteral("icon")}};
        positionalNames = {QStringLiteral("the web root")};
    } else if (command == u"client") {
        specs = {{QStringLiteral("engine")}, {QStringLiteral("platform")}};
        positionalNames = {QStringLiteral("the web root"), QStringLiteral("the build folder")};
    } else if (command == u"marker") {
        specs = {{QStringLiteral("uuid")}};
        positionalNames = {QStringLiteral("the game folder")};
    } else if (command == u"list") {
        positionalNames = {QStringLiteral("the web root")};
    } else if (command == u"remove") {
        specs = {{QStringLiteral("uuid")}};
        positionalNames = {QStringLiteral("the web root")};
    } else if (command == u"keygen") {
        specs = {{QStringLiteral("no-password"), false, true}};
        positionalNames = {QStringLiteral("the secret key file"),
                           QStringLiteral("the public key file")};
    } else if (command == u"sign") {
        specs = {{QStringLiteral("key")}, {QStringLiteral("valid-days")}};
        positionalNames = {QStringLiteral("the web root")};
    } else if (command == u"verify") {
        specs = {{QStringLiteral("publickey")}};
        positionalNames = {QStringLiteral("the web root")};
    } else {
        return usage(QStringLiteral("unknown command %1 (see zol_publish --help)").arg(command));
    }

    RawArguments raw;
    QString error;
    // mid(1) drops the command name itself.
    if (!Split(command, arguments.mid(1), specs, &raw, &error))
        return usage(error + SeeHelp(command));
    // Help is returned before the positional check, so "zol_publish client --help" works with
    // nothing else given.
    if (raw.help)
        return help(command);
    if (!Positional(command, raw, positionalNames, &error))
        return usage(error + SeeHelp(command));

    // Each branch sets ok and error. The && chains stop at the first failing option, so error
    // names only that one.
    bool ok = true;
    if (command == u"manifest") {
        result.kind = PublishCommand::Kind::Manifest;
        result.manifest.folder = raw.positional.at(0);
        result.manifest.editablePatterns = raw.options.value(QStringLiteral("editable"));
        ok = Platform(command, raw, &result.manifest.platform, &error);
        // Once ok is false it stays false, and error keeps the first problem, whether it came from
        // Platform or from an earlier empty pattern.
        for (const QString &pattern : std::as_const(result.manifest.editablePatterns)) {
            if (ok && pattern.isEmpty()) {
                error = QStringLiteral("%1: --editable is empty").arg(command);
                ok = false;
            }
        }
    } else if (command == u"game") {
        result.kind = PublishCommand::Kind::Game;
        GameRequest &game = result.game;
        game.webRoot = raw.positional.at(0);
        ok = Required(command, raw, QStringLiteral("uuid"), &game.uuid, &error) &&
             Required(command, raw, QStringLiteral("nickname"), &game.nickname, &error) &&
             Required(command, raw, QStringLiteral("title"), &game.title, &error) &&
             Engine(command, raw, &game.major, &game.minor, &error) &&
             Optional(raw, QStringLiteral("description"), &game.descriptionFile, &error, command) &&
             Optional(raw, QStringLiteral("icon"), &game.iconFile, &error, command);
    } else if (command == u"client") {
        result.kind = PublishCommand::Kind::Client;
        result.client.webRoot = raw.positional.at(0);
        result.client.buildFolder = raw.positional.at(1);
        ok = Engine(command, raw, &result.client.major, &result.client.minor, &error) &&
             Platform(command, raw, &result.client.platform, &error);
    } else if (command == u"marker") {
        result.kind = PublishCommand::Kind::Marker;
        result.marker.folder = raw.positional.at(0);
        ok = Required(command, raw, QStringLiteral("uuid"), &result.marker.uuid, &error);
    } else if (command == u"list") {
        result.kind = PublishCommand::Kind::List;
        result.list.webRoot = raw.positional.at(0);
    } else if (command == u"keygen") {
        result.kind = PublishCommand::Kind::Keygen;
        result.keygen.secretKeyFile = raw.positional.at(0);
        result.keygen.publicKeyFile = raw.positional.at(1);
        result.keygen.noPassword = raw.options.contains(QStringLiteral("no-password"));
    } else if (command == u"sign") {
        result.kind = PublishCommand::Kind::Sign;
        result.sign.webRoot = raw.positional.at(0);
        QString days;
        ok = Required(command, raw, QStringLiteral("key"), &result.sign.keyFile, &error) &&
             Optional(raw, QStringLiteral("valid-days"), &days, &error, command);
        // days stays empty when --valid-days is absent, which leaves sign.validDays at its
        // default.
        if (ok && !days.isEmpty()) {
            // One to six digits with no leading zero, that is 1 to 999999; "0", "007" and
            // "1000000" fail.
            static const QRegularExpression count(QStringLiteral("^[1-9][0-9]{0,5}$"));
            ok = count.match(days).hasMatch();
            if (!ok)
                error =
                    QStringLiteral("%1: --valid-days %2 is not a number of days from 1 to 999999")
                        .arg(command, days);
            // When the match failed, ok is false and the usage result returned below carries the
            // error in place of this value.
            result.sign.validDays = days.toInt();
        }
    } else if (command == u"verify") {
        result.kind = PublishCommand::Kind::Verify;
        result.verify.webRoot = raw.positional.at(0);
        ok = Required(command, raw, QStringLiteral("publickey"), &result.verify.publicKey, &error);
    } else {
        // Only remove can reach this branch, since every other unknown name already returned a
        // usage result.
        result.kind = PublishCommand::Kind::Remove;
        result.remove.webRoot = raw.positional.at(0);
        ok = Required(command, raw, QStringLiteral("uuid"), &result.remove.uuid, &error);
    }
    if (!ok)
        return usage(error + SeeHelp(command));
    return result;
}
