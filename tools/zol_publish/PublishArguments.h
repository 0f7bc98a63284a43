#pragma once

#include "PublishCommands.h"
#include "PublishHelp.h"
#include "SigningCommands.h"

#include <QString>
#include <QStringList>

// The command line of zol_publish, parsed.
struct PublishCommand
{
    enum class Kind {
        Usage,
        Help,
        Manifest,
        Game,
        Client,
        Marker,
        List,
        Remove,
        Keygen,
        Sign,
        Verify
    };

    Kind kind = Kind::Usage;
    QString text; // Help: the help text; Usage: what is wrong
    ManifestRequest manifest;
    GameRequest game;
    ClientRequest client;
    MarkerRequest marker;
    ListRequest list;
    RemoveRequest remove;
    KeygenRequest keygen;
    SignRequest sign;
    VerifyRequest verify;
};

// `arguments` without the program name. Options take their value as the next
// argument or after "=" (--title=Name); "--" ends the options.
PublishCommand ParsePublishArguments(const QStringList &arguments);

// Exit codes of zol_publish.
enum PublishExit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };
