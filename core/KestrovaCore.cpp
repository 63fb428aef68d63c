#include "core/KestrovaCore.h"

#include "audio/AudioLibrary.h"
#include "audio/AudioModuleAdapter.h"
#include "audio/DSPManager.h"
#include "audio/DspPluginHost.h"
#include "core/AppPaths.h"
#include "core/LanguageDefaults.h"
#include "core/SettingDefaults.h"
#include "foundation/ProgramPath.h"
#include "foundation/SystemProxy.h"
#include "foundation/TextPattern.h"
#include "settings/ProxySettings.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

using Foundation::EString;

namespace {

constexpr const char16_t* kSettingsFile = u"kestrova.xml";
constexpr const char16_t* kFavoritesFile = u"favorites.xml";
constexpr const char16_t* kPresetsFile = u"presets.xml.gz";
// Shipped in the install's data folder.
constexpr const char16_t* kBundledPresetsFile = u"presets.bundled.xml";

// Owned here rather than as a function-local static so that the shut-down
// can run before exit (destroyInstance) and exactly once.
KestrovaCore* gInstance = nullptr;

void destroyAtExit() {
    KestrovaCore::destroyInstance();
}

bool fileExists(const EString& path) {
    std::error_code error;
    return std::filesystem::exists(path.utf8(), error);
}

} // namespace

KestrovaCore& KestrovaCore::instance() {
    if (gInstance == nullptr) {
        // The MetaManager must outlive the core: create it first, so that its
        // destruction is registered before the core's shut-down.
        MetaManager::instance();
        gInstance = new KestrovaCore();
        gInstance->start();
        std::atexit(destroyAtExit);
    }
    return *gInstance;
}

void KestrovaCore::destroyInstance() {
    if (gInstance == nullptr) {
        return;
    }
    gInstance->shutdown();
    delete gInstance;
    gInstance = nullptr;
}

KestrovaCore::KestrovaCore() {
    settings_.setRootName(u"Kestrova");
    registerSettingDefaults(settings_, defaultRecordingFolder());
    const EString kept = loadSettingsFile();
    readConfig(settings_);
    // Registered first, so that at every re-read the core's readConfig
    // (language, recording folder) runs before the engine's.
    settings_.addConfigurable(this);
    // Told in the language just loaded; it waits for the log.
    if (!kept.isEmpty()) {
        raiseSetAside(u"Log/Message/SettingsSetAside",
                      Foundation::resolveProgramPath(kSettingsFile), kept);
    }
}

KestrovaCore::~KestrovaCore() = default;

// Runs once the instance pointer is set, so the engine objects created here
// can already reach the core.
void KestrovaCore::start() {
    sourceList_ = std::make_unique<Player::StationSourceList>();
    sourceList_->setUserAgent(kProductBanner);
    sourceList_->setProxyReader([this] {
        return sharedSettings_.read(
            [](const Foundation::EConfig& settings) { return proxyText(settings); });
    });

    playerEnvironment.settings = &sharedSettings_;
    playerEnvironment.language = &language_;
    playerEnvironment.sources = sourceList_.get();
    playerEnvironment.systemProxy = &Foundation::systemProxy;
    // The adapter loads our audio module from the install's module folder;
    // without it the player comes up and reports that audio cannot start.
    playerEnvironment.createAdapter = [this]() -> std::unique_ptr<Player::AdapterInterface> {
        return std::make_unique<Player::AudioModuleAdapter>(
            std::make_unique<Audio::AudioModule>(AppPaths::installModuleFolder()),
            MetaManager::instance(), &sharedSettings_);
    };
    Recording::RecorderEnvironment recording;
    recording.meta = &MetaManager::instance();
    recording.settings = &sharedSettings_;
    recording.notices = &recorderRelay;
    recording.encoderModuleFolder = AppPaths::installModuleFolder();
    recorder_ = std::make_unique<Recording::RecorderManager>(recording);
    playerEnvironment.recorderParser = recorder_.get();
    playerEnvironment.recorderObserver = recorder_.get();
    {
        std::lock_guard guard(settingsMutex);
        dsp_ = std::make_unique<Audio::DSPManager>(settings_);
        // The user's own plug-ins first, so a user's copy of a shipped one wins.
        plugins_ = std::make_unique<Audio::DspPluginHost>(
            settings_, *dsp_,
            std::vector<EString>{Foundation::resolveProgramPath(u"plugins"),
                                 AppPaths::installPluginFolder()});
    }
    playerEnvironment.dsp = dsp_.get();
    player_ = std::make_unique<Player::ThreadedProxy>(playerEnvironment);
    clicks_ = std::make_unique<DirectoryClicks>(sharedSettings_, *sourceList_, directoryMirrors_);
    player_->addStateObserver(clicks_.get());
    player_->initialize();
    sleepTimer_ = std::make_unique<SleepTimer>(*player_);

    MetaManager& meta = MetaManager::instance();
    meta.setHistoryHost(this);
    std::vector<HistoryEntry> history;
    {
        std::lock_guard guard(settingsMutex);
        history = MetaManager::readHistory(settings_);
    }
    // Outside the settings lock: the restored station is announced to the
    // MetaManager's observers, and the recorder takes that lock inside the
    // announcement, as it does for every title change.
    meta.restoreHistory(std::move(history));
}

void KestrovaCore::shutdown() {
    MetaManager& meta = MetaManager::instance();
    {
        std::lock_guard guard(settingsMutex);
        meta.writeConfig(settings_);
        settings_.removeConfigurable(this);
    }
    meta.setHistoryHost(nullptr);
    // Its ticks call the player.
    sleepTimer_.reset();
    player_->removeStateObserver(clicks_.get());
    player_->shutdown();
    player_.reset();
    clicks_.reset();
    {
        // Both write their settings as they go.
        std::lock_guard guard(settingsMutex);
        plugins_.reset();
        dsp_.reset();
    }
    // Writes its settings and unregisters from the MetaManager.
    recorder_.reset();
    sourceList_.reset();
    saveSettings();
    favorites_.reset();
    presets_.reset();
}

EString KestrovaCore::loadSettingsFile() {
    const EString path = Foundation::resolveProgramPath(kSettingsFile);
    if (settings_.load(path) || !fileExists(path)) {
        return {};
    }
    // A hand-edited file with a typo: keep it for the user instead of
    // letting the save at exit overwrite it with the defaults.
    return AppPaths::setAsideUnreadable(path);
}

void KestrovaCore::loadSettings() {
    EString kept;
    {
        std::lock_guard guard(settingsMutex);
        kept = loadSettingsFile();
    }
    if (!kept.isEmpty()) {
        raiseSetAside(u"Log/Message/SettingsSetAside",
                      Foundation::resolveProgramPath(kSettingsFile), kept);
    }
}

void KestrovaCore::saveSettings() {
    const EString path = Foundation::resolveProgramPath(kSettingsFile);
    bool saved = false;
    {
        std::lock_guard guard(settingsMutex);
        settings_.setRootName(u"Kestrova");
        settings_.setTarget(u"Kestrova Radio");
        settings_.setVersion(kVersion);
        saved = settings_.save(path, u"UTF-8", u"1.0");
    }
    if (!saved) {
        raiseNotice(Foundation::fillText(languageText(u"Log/Message/SettingsNotSaved"), path));
    }
}

EString KestrovaCore::defaultRecordingFolder() {
    return AppPaths::defaultRecordingFolder();
}

void KestrovaCore::readConfig(Foundation::EConfig& store) {
    registerLanguageDefaults(language_);
    language_.load(AppPaths::findDataFile(store.getString(Keys::LanguageFile)));
    // An empty recording folder would name the current folder of whoever
    // started the program; it stands for the default one. The recorder reads
    // the folder after this (it registered later).
    EString recordingFolder = store.getString(Keys::RecPath);
    recordingFolder.trim(u" \t\r\n");
    if (recordingFolder.isEmpty()) {
        store.setString(Keys::RecPath, defaultRecordingFolder());
    }
}

StationTree& KestrovaCore::favorites() {
    if (favorites_ == nullptr) {
        favorites_ = std::make_unique<StationTree>();
        loadStationTree(*favorites_, kFavoritesFile);
    }
    return *favorites_;
}

void KestrovaCore::reloadFavorites() {
    if (favorites_ == nullptr) {
        static_cast<void>(favorites());
        return;
    }
    loadStationTree(*favorites_, kFavoritesFile);
}

bool KestrovaCore::saveFavorites(EString& failure) {
    StationTree& tree = favorites();
    if (tree.save()) {
        return true;
    }
    failure = Foundation::fillText(languageText(u"Log/Message/FavoritesNotSaved"), tree.path());
    raiseNotice(failure);
    return false;
}

StationTree& KestrovaCore::presets() {
    if (presets_ == nullptr) {
        presets_ = std::make_unique<StationTree>();
        if (fileExists(Foundation::resolveProgramPath(kPresetsFile))) {
            loadStationTree(*presets_, kPresetsFile);
        } else {
            // A fresh install: the shipped stations, so the menu is never
            // empty. The update writes "presets.xml.gz" and loads that.
            (void)presets_->load(AppPaths::findDataFile(kBundledPresetsFile));
        }
    }
    return *presets_;
}

void KestrovaCore::replacePresets(std::unique_ptr<StationTree> presets) {
    if (presets != nullptr) {
        presets_ = std::move(presets);
    }
}

void KestrovaCore::playStation(const StationToPlay& station) {
    ::playStation(station, MetaManager::instance(), *player_, *clicks_);
}

bool KestrovaCore::searchStations(const Directory::SearchQuery& query,
                                  std::vector<Directory::Station>& out, std::string& error,
                                  const Foundation::CancelToken& cancel) {
    Directory::Client client(Directory::Settings::read(sharedSettings_), cancel);
    client.shareMirrors(directoryMirrors_);
    if (!client.search(query, out)) {
        error = client.error();
        return false;
    }
    return true;
}

void KestrovaCore::loadStationTree(StationTree& tree, const char16_t* fileName) {
    const EString path = Foundation::resolveProgramPath(fileName);
    if (tree.load(path) || !fileExists(path)) {
        return;
    }
    const EString kept = AppPaths::setAsideUnreadable(path);
    if (!kept.isEmpty()) {
        raiseSetAside(u"Log/Message/FileSetAside", path, kept);
    }
}

EString KestrovaCore::languageText(const char16_t* key) {
    std::lock_guard guard(settingsMutex);
    return language_.getString(key);
}

void KestrovaCore::raiseSetAside(const char16_t* key, const EString& path, const EString& kept) {
    raiseNotice(Foundation::fillTexts(languageText(key), path, kept));
}

void KestrovaCore::raiseNotice(const EString& text) {
    std::lock_guard guard(noticesLock);
    if (noticeObservers.empty()) {
        pendingNotices.push_back(text);
        return;
    }
    for (NoticeObserver* observer : noticeObservers) {
        observer->noticeRaised(text);
    }
}

void KestrovaCore::addNoticeObserver(NoticeObserver* observer) {
    std::lock_guard guard(noticesLock);
    noticeObservers.push_back(observer);
    for (const EString& text : std::exchange(pendingNotices, {})) {
        observer->noticeRaised(text);
    }
}

void KestrovaCore::removeNoticeObserver(NoticeObserver* observer) {
    std::lock_guard guard(noticesLock);
    std::erase(noticeObservers, observer);
}

EString KestrovaCore::stationSource() {
    return sourceList_ != nullptr ? sourceList_->getStationSource() : EString();
}

void KestrovaCore::restoreSource(const EString& source) {
    if (sourceList_ != nullptr) {
        sourceList_->setSource(source);
    }
}

void KestrovaCore::saveHistory() {
    {
        std::lock_guard guard(settingsMutex);
        MetaManager::instance().writeConfig(settings_);
    }
    // A failure is told at once (on the player thread), not only at exit.
    saveSettings();
}

int KestrovaCore::maxHistoryLength() {
    std::lock_guard guard(settingsMutex);
    return settings_.getInt(Keys::MaxHistoryLength);
}

void KestrovaCore::RecorderRelay::setTarget(Recording::RecorderNotices* newTarget) {
    std::lock_guard guard(lock);
    target = newTarget;
}

void KestrovaCore::RecorderRelay::fileOpened(const EString& path) {
    std::lock_guard guard(lock);
    if (target != nullptr) {
        target->fileOpened(path);
    }
}

void KestrovaCore::RecorderRelay::unfinishedFileFound(const EString& path) {
    std::lock_guard guard(lock);
    if (target != nullptr) {
        target->unfinishedFileFound(path);
    }
}

void KestrovaCore::RecorderRelay::recordingFailed(const EString& text) {
    std::lock_guard guard(lock);
    if (target != nullptr) {
        target->recordingFailed(text);
    }
}
