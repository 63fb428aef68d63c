#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of kestrova-cli.
struct CliOptions {
    std::string configDir;
    bool record = false;
    std::optional<double> seconds;   // stop after this long; none: until stopped
    std::optional<int> sleepSeconds; // --sleep: fade out and stop after this long
    bool updatePresets = false;
    std::optional<std::string> search; // --search TEXT
    std::optional<int> play;           // --play N: the hit to play, from 1
    bool listDevices = false;
    bool listLanguages = false;
    bool listPlugins = false;
    bool listFavorites = false;
    bool listPresets = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> addresses;
};

struct CliParseResult {
    std::optional<CliOptions> options; // none when the command line is wrong
    std::string error;                 // why, for the usage message
};

[[nodiscard]] CliParseResult parseCliOptions(const std::vector<std::string>& args);
[[nodiscard]] const char* cliUsage();
// "90s", "30m", "1h", "1h30m" (hours, then minutes, then seconds, each at
// most once) or a bare number of minutes, as seconds; none for anything
// else, zero or more than a day.
[[nodiscard]] std::optional<int> parseSleepTime(const std::string& text);

// Exit codes.
enum CliExit : int { ExitOk = 0, ExitCheckFailed = 1, ExitBadOptions = 2, ExitGaveUp = 3 };
