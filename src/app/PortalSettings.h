#pragma once

#include "app/DownloadMode.h"

#include <string>

// The one settings record of a run. Strings are narrow 8-bit text, as the
// command line and the configuration file deliver them.
struct PortalSettings
{
    PortalSettings();

    DownloadMode downloadMode;
    qint32 webPort;
    std::string uuid;
    std::string configFile;
    std::string logFile;
    std::string webUrl;
    // Minisign public keys separated by blanks; empty: nothing is signature-checked.
    std::string publicKey;
    bool startGame;
    // [client] runner=: what starts a Windows client elsewhere; empty: wine.
    std::string clientRunner;
    // Files a download keeps in flight at once (configuration key
    // web:connections), from 1 to maxConnections.
    int connections;

    static constexpr int maxConnections = 16;
};
