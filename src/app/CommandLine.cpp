/*
 * Reads the portal's options into PortalSettings, prints the help text, and keeps Qt from
 * consuming the platform names the help offers. HidePlatformArguments runs on argv before Qt sees
 * it and records the whole vector with a hidden flag per entry; once Qt has removed its own
 * options, RestoreHiddenArguments puts the hidden entries back in their places so ParseCommandLine
 * meets them. Option names match with ASCII letters in any case.
 */
#include "app/CommandLine.h"

#include "app/PortalSettings.h"
#include "app/ProgramLog.h"

#include <cstring>
#include <string>

namespace {

char LowerAscii(char c)
{
    // Only A to Z are changed, so other bytes compare as they are, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole-argument comparison, ASCII letters in any case; `option` is lower case.
bool IsOption(const char *argument, const char *option)
{
    // "-PATCH" matches "-patch"; "-patchx" fails because the argument has not reached its end when
    // the option has.
    for (; *argument && *option; ++argument, ++option) {
        if (LowerAscii(*argument) != *option)
            return false;
    }
    return *argument == '\0' && *option == '\0';
}

int RejectArgument(const char *argument)
{
    PrintLine(std::string("Unknown parameter: ") + argument);
    PrintUsage();
    return 1;
}

// Qt compares its option names exactly, with one or two leading dashes.
bool IsQtPlatformOption(const char *argument)
{
    return std::strcmp(argument, "-platform") == 0 || std::strcmp(argument, "--platform") == 0;
}

bool IsPortalPlatformName(const char *argument)
{
    return IsOption(argument, "windows") || IsOption(argument, "mac") ||
           IsOption(argument, "linux");
}

} // namespace

int ParseCommandLine(int argc, char **argv, PortalSettings &settings)
{
    // Starts after the program name; a later mode option overrides an earlier one, so "-patch
    // -repair" ends in Repair.
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (IsOption(argument, "-download")) {
            settings.downloadMode = Download;
        } else if (IsOption(argument, "-log")) {
            // An option whose value is missing is not an option we know.
            if (i + 1 >= argc)
                return RejectArgument(argument);
            // Consumes the next argument as the value whatever it is, so "-log -start" logs to a
            // file named "-start".
            settings.logFile = argv[++i];
        } else if (IsOption(argument, "-patch")) {
            settings.downloadMode = Patch;
        } else if (IsOption(argument, "-repair")) {
            settings.downloadMode = Repair;
        } else if (IsOption(argument, "-start")) {
            settings.startGame = true;
        } else if (IsOption(argument, "-uuid")) {
            if (i + 1 >= argc)
                return RejectArgument(argument);
            settings.uuid = argv[++i];
        } else if (IsOption(argument, "-?") || IsOption(argument, "-h") ||
                   IsOption(argument, "-help")) {
            PrintUsage();
            // Returning 1 stops start-up after the help.
            return 1;
        } else {
            return RejectArgument(argument);
        }
    }
    return 0;
}

void PrintUsage()
{
    PrintLine("");
    PrintLine("Launches " + std::string("Z/O/L Portal"));
    PrintLine("");
    PrintLine("ZOL_PORTAL [-?|-h|-help] | [-uuid <uuid>] | [-download] | [-patch] | [-repair] | "
              "[-log <file>] |"
              "           [-start] | [-platform <windows|mac|linux>]");
    PrintLine("");
    PrintLine("-?, -h, -help");
    PrintLine("   Displays program execution requirements and command-line parameter help");
    PrintLine("-download");
    PrintLine("   Starts a full client download specified by -uuid and -platform");
    PrintLine("-patch");
    PrintLine("   Updates game files for the game specified by -uuid and -platform");
    PrintLine("-repair");
    PrintLine("   Attempts to fix a downloaded game by downloading missing files and cleaning "
              "scripts");
    PrintLine("-uuid <uuid>");
    PrintLine("   Required by -download, -patch, -repair, and -start to specify the target game");
    PrintLine("-log <file>");
    PrintLine("   Specifies output file the portal will use for logging events and errors");
    PrintLine("   Default is " + defaultProgramLog);
    PrintLine("-platform <windows|mac|linux>");
    PrintLine("   Specifies the desired operating system for downloads");
    PrintLine("");
}

const char *PlatformName(int platform)
{
    switch (platform) {
    case 1:
        return "windows";
    case 2:
        return "linux";
    case 3:
        return "mac";
    default:
        // Every value other than 1, 2 or 3 gives "unknown".
        return "unknown";
    }
}

HiddenArguments HidePlatformArguments(int &argc, char **argv)
{
    HiddenArguments result;
    result.original.assign(argv, argv + argc);
    // One flag per original entry; argv[0] is never hidden because the scan starts at 1.
    result.hidden.assign(argc, false);
    for (int i = 1; i < argc; ++i) {
        if (!IsQtPlatformOption(argv[i]))
            continue;
        // "-platform -log x" hides only "-platform", leaving "-log x" to be parsed.
        if (i + 1 == argc || argv[i + 1][0] == '-') {
            // Qt would take the next argument, whatever it is, as a plug-in name.
            result.hidden[i] = true;
        } else if (IsPortalPlatformName(argv[i + 1])) {
            result.hidden[i] = true;
            result.hidden[i + 1] = true;
            // Skips the name just hidden so it is not tested again as an option.
            ++i;
        }
    }
    int kept = 0;
    // Compacts argv in place, keeping order: "app -platform mac -start" becomes "app -start" with
    // argc 2 and the freed tail set to null.
    for (int i = 0; i < argc; ++i) {
        if (!result.hidden[i])
            argv[kept++] = argv[i];
    }
    for (int i = kept; i < argc; ++i)
        argv[i] = nullptr;
    argc = kept;
    return result;
}

void RestoreHiddenArguments(const HiddenArguments &hidden, int &argc, char **argv)
{
    // What Qt left is an ordered subset of what it was given; walk both lists.
    const std::vector<char *> left(argv, argv + argc);
    std::size_t next = 0;
    int count = 0;
    for (std::size_t i = 0; i < hidden.original.size(); ++i) {
        if (hidden.hidden[i]) {
            argv[count++] = hidden.original[i];
        } else if (next < left.size() && left[next] == hidden.original[i]) {
            argv[count++] = left[next++];
        }
    }
    for (std::size_t i = count; i < hidden.original.size(); ++i)
        argv[i] = nullptr;
    argc = count;
}
