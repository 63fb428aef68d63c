#include "cli/CliOptions.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

bool parseSeconds(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && ptr == end && std::isfinite(out) && out >= 0;
}

} // namespace

std::optional<int> parseSleepTime(const std::string& text) {
    constexpr long kDay = 24 * 60 * 60;
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    const char* at = text.data();
    const char* const end = at + text.size();
    long value = 0;
    if (const auto [ptr, error] = std::from_chars(at, end, value);
        error == std::errc() && ptr == end) {
        value *= 60; // a bare number counts minutes
        return value > 0 && value <= kDay ? std::optional<int>(static_cast<int>(value))
                                          : std::nullopt;
    }
    const std::pair<char, long> units[] = {{'h', 3600}, {'m', 60}, {'s', 1}};
    long total = 0;
    std::size_t next = 0; // units before this one are no longer allowed
    while (at != end) {
        long amount = 0;
        const auto [ptr, error] = std::from_chars(at, end, amount);
        if (error != std::errc() || ptr == end || amount < 0 || amount > kDay) {
            return std::nullopt;
        }
        std::size_t unit = next;
        while (unit < std::size(units) && units[unit].first != *ptr) {
            ++unit;
        }
        if (unit == std::size(units)) {
            return std::nullopt;
        }
        total += amount * units[unit].second;
        next = unit + 1;
        at = ptr + 1;
    }
    return total > 0 && total <= kDay ? std::optional<int>(static_cast<int>(total)) : std::nullopt;
}

const char* cliUsage() {
    return "Usage: kestrova-cli [options] [address ...]\n"
           "Plays stream and playlist addresses; without one, plays the last station\n"
           "when General/AutoPlayOnStart is set.\n"
           "\n"
           "  --config-dir DIR    keep settings and data in DIR (portable layout)\n"
           "  --record            switch recording on\n"
           "  --seconds N         stop and exit after N seconds\n"
           "  --sleep TIME        fade out over 10 seconds once TIME is up (90s, 30m, 1h30m;\n"
           "                      a bare number is minutes, at most a day), then stop and exit\n"
           "  --update-presets    bring the presets up to date, then exit\n"
           "  --search TEXT       list the station directory's stations matching TEXT,\n"
           "                      most popular first, then exit (1: none found)\n"
           "  --play N            with --search: play hit number N instead\n"
           "  --devices           list the output devices as Sound/PlayOnDevices numbers them\n"
           "  --languages         list the language files found, then exit\n"
           "  --plugins           list the DSP plug-ins found, then exit\n"
           "  --favorites         list the favorite stations and their addresses, then exit\n"
           "  --presets           list the preset stations and their addresses, then exit\n"
           "  --version           print the program's name and version, then exit\n"
           "  --help              show this text\n"
           "\n"
           "Exit codes: 0 normal stop, 1 presets check or search failed, 2 bad options,\n"
           "3 playback gave up.\n";
}

CliParseResult parseCliOptions(const std::vector<std::string>& args) {
    CliOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg.rfind("--", 0) != 0) {
            options.addresses.push_back(arg);
        } else if (arg == "--config-dir") {
            if (!hasValue || args[i + 1].empty()) {
                return {std::nullopt, "--config-dir needs a folder"};
            }
            options.configDir = args[++i];
        } else if (arg == "--seconds") {
            double value = 0;
            if (!hasValue || !parseSeconds(args[i + 1], value)) {
                return {std::nullopt, "--seconds needs a number of seconds (0 or more)"};
            }
            options.seconds = value;
            ++i;
        } else if (arg == "--sleep") {
            const std::optional<int> value =
                hasValue ? parseSleepTime(args[i + 1]) : std::optional<int>();
            if (!value) {
                return {std::nullopt, "--sleep needs a time such as 90s, 30m or 1h30m (up to 24h)"};
            }
            options.sleepSeconds = value;
            ++i;
        } else if (arg == "--search") {
            if (!hasValue || args[i + 1].empty()) {
                return {std::nullopt, "--search needs a text to look for"};
            }
            options.search = args[++i];
        } else if (arg == "--play") {
            int value = 0;
            const std::string text = hasValue ? args[i + 1] : std::string();
            const auto [ptr, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (!hasValue || error != std::errc() || ptr != text.data() + text.size() ||
                value < 1) {
                return {std::nullopt, "--play needs a hit number (1 or more)"};
            }
            options.play = value;
            ++i;
        } else if (arg == "--record") {
            options.record = true;
        } else if (arg == "--update-presets") {
            options.updatePresets = true;
        } else if (arg == "--devices") {
            options.listDevices = true;
        } else if (arg == "--languages") {
            options.listLanguages = true;
        } else if (arg == "--plugins") {
            options.listPlugins = true;
        } else if (arg == "--favorites") {
            options.listFavorites = true;
        } else if (arg == "--presets") {
            options.listPresets = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            return {std::nullopt, "unknown option " + arg};
        }
    }
    if (options.play && !options.search) {
        return {std::nullopt, "--play needs --search"};
    }
    if (options.search && !options.addresses.empty()) {
        return {std::nullopt, "--search plays a hit, not an address"};
    }
    return {options, {}};
}
