#include "app/ConfigFile.h"

#include "app/IniSyntax.h"
#include "app/NarrowText.h"
#include "app/PortalSettings.h"
#include "app/ProgramLog.h"
#include "library/PortalRequest.h"

#include <QFile>

#include <exception>
#include <optional>

namespace {

// The whole file, or nothing when it is missing or cannot be opened or read
// (a folder of that name, for one).
std::optional<std::string> ReadWholeFile(const std::string &fileName)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content.toStdString();
}

} // namespace

int ConnectionsSetting(const std::optional<std::string> &value)
{
    if (!value)
        return 1;
    return qBound(1, IniAtoi(*value), PortalSettings::maxConnections);
}

int ReadConfigFile(const std::string &fileName, PortalSettings &settings)
{
    const std::string name = FileSystemPath(fileName);
    const std::optional<std::string> content = ReadWholeFile(name);
    if (!content)
        return 0;

    try {
        settings.configFile = name;
        PrintLine("Parsing " + settings.configFile);
        const IniDictionary dictionary = ParseIniText(*content);
        settings.logFile = IniLookup(dictionary, "portal:log").value_or(defaultProgramLog);
        settings.clientRunner = IniLookup(dictionary, "client:runner").value_or("");
        const std::optional<std::string> port = IniLookup(dictionary, "web:port");
        settings.webUrl = IniLookup(dictionary, "web:url").value_or("127.0.0.1");
        settings.publicKey = IniLookup(dictionary, "web:publickey").value_or(std::string());
        // Without web:port an https server is not asked on port 80.
        settings.webPort = EffectivePort(
            QString::fromLatin1(settings.webUrl.data(), qsizetype(settings.webUrl.size())),
            port ? IniAtoi(*port) : 80, port.has_value());
        settings.connections = ConnectionsSetting(IniLookup(dictionary, "web:connections"));
    } catch (const std::exception &) {
        // Only running out of memory can get here with these string types.
        PrintLine("Error encountered while parsing " + settings.configFile);
        return 1;
    }
    return 0;
}
