#pragma once

#include <optional>
#include <string>

struct PortalSettings;

// Fills the settings from the configuration file. 0 = go on (read, or no
// file), 1 = start-up must stop.
int ReadConfigFile(const std::string &fileName, PortalSettings &settings);

// The value of web:connections as a download uses it: converted like web:port,
// 1 when missing or below 1, at most PortalSettings::maxConnections.
int ConnectionsSetting(const std::optional<std::string> &value);
