#pragma once

#include <QString>

// The help text of a command, or the overview for an empty or unknown name.
QString PublishHelp(const QString &command);
