#include "audio/DspPluginHost.h"

#include "audio/DSPManager.h"
#include "foundation/ProgramPath.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

using Foundation::EConfig;
using Foundation::EString;

namespace Audio {

namespace {

bool isPluginFileName(const std::string& name) {
    constexpr std::string_view prefix = "dsp_";
    constexpr std::string_view suffix = ".so";
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

// The plug-in files of one folder in name order. A missing or unreadable
// folder has none.
std::vector<std::string> pluginFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code statError;
        if (isPluginFileName(name) && it->is_regular_file(statError)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

DspPluginHost::DspPluginHost(EConfig& settings, DSPManager& dsp, std::vector<EString> folders)
    : settings_(settings), dsp_(dsp) {
    std::set<std::string> seenFolders;
    std::set<std::string> seenNames;
    for (const EString& folder : folders) {
        if (folder.isEmpty()) {
            continue;
        }
        std::string base = Foundation::resolveProgramPath(folder).utf8();
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(base, error);
        if (!seenFolders.insert(error ? base : canonical.string()).second) {
            continue;
        }
        for (const std::string& name : pluginFileNames(base)) {
            if (seenNames.count(name) != 0) {
                continue;
            }
            auto plugin = std::make_unique<DspPlugin>(dsp_);
            const std::string path = (std::filesystem::path(base) / name).string();
            if (plugin->load(EString::fromUtf8(path))) {
                seenNames.insert(name);
                plugins_.push_back(std::move(plugin));
            }
        }
    }
    readConfig(settings_);
}

DspPluginHost::~DspPluginHost() {
    writeConfig(settings_);
    // Out of the chain first: once that returns no output thread is inside a
    // plug-in any more, so quitting and unloading are safe even if the sound
    // still plays.
    for (const auto& plugin : plugins_) {
        plugin->setEnabled(false);
    }
    while (!plugins_.empty()) {
        DspPlugin& plugin = *plugins_.back();
        plugin.quit();
        plugin.waitForThread();
        plugin.unload();
        plugins_.pop_back();
    }
}

std::vector<DspPlugin*> DspPluginHost::getPlugins() const {
    std::vector<DspPlugin*> result;
    result.reserve(plugins_.size());
    for (const auto& plugin : plugins_) {
        result.push_back(plugin.get());
    }
    return result;
}

void DspPluginHost::readConfig(EConfig& config) {
    const EString setting = config.getString(Keys::PluginsWinampDSP);
    for (const EString& listed : setting.split(u",")) {
        const EString wanted = Foundation::resolveProgramPath(listed);
        for (const auto& plugin : plugins_) {
            if (!plugin->isEnabled() && Foundation::resolveProgramPath(plugin->path()) == wanted) {
                plugin->setEnabled(true);
            }
        }
    }
}

void DspPluginHost::writeConfig(EConfig& config) {
    EString enabled;
    for (const auto& plugin : plugins_) {
        if (!plugin->isEnabled()) {
            continue;
        }
        if (!enabled.isEmpty()) {
            enabled += u',';
        }
        enabled += Foundation::resolveProgramPath(plugin->path());
    }
    config.setString(Keys::PluginsWinampDSP, enabled);
}

bool DspPluginHost::runMenuCommand(int command) {
    const int offset = command - kFirstMenuCommand;
    if (offset < 0 || static_cast<std::size_t>(offset / 2) >= plugins_.size()) {
        return false;
    }
    DspPlugin& plugin = *plugins_[static_cast<std::size_t>(offset / 2)];
    if (offset % 2 == 0) {
        plugin.setEnabled(!plugin.isEnabled());
    } else {
        plugin.configure();
    }
    return true;
}

} // namespace Audio
