#pragma once

#include "audio/DSPManager.h"
#include "audio/DspPluginHost.h"
#include "core/MetaManager.h"
#include "core/NoticeObserver.h"
#include "core/SleepTimer.h"
#include "core/StationDirectory.h"
#include "core/StationDirectoryClicks.h"
#include "core/StationToPlay.h"
#include "core/StationTree.h"
#include "foundation/EConfig.h"
#include "player/PlayerEnvironment.h"
#include "player/StationSourceList.h"
#include "player/ThreadedProxy.h"
#include "recording/RecorderManager.h"
#include "recording/RecorderNotices.h"
#include "settings/SharedSettings.h"
#include "version/KestrovaVersion.h"

#include <memory>
#include <mutex>
#include <vector>

// The one process-wide owner of the settings, the language strings, the
// station trees and the engine. Created by the first instance() call on the
// user-interface thread at start-up, before any worker thread exists; shut
// down at process exit (or earlier by destroyInstance) after the user
// interface is gone and before the MetaManager.
class KestrovaCore : public Foundation::EConfigurable, private HistoryHost {
public:
    static constexpr const char16_t* kProductBanner = Version::kProductBanner;
    static constexpr const char16_t* kVersion = Version::kVersion;
    static constexpr const char16_t* kFullVersion = Version::kFullVersion;

    static KestrovaCore& instance();
    // Runs the shut-down now instead of at process exit; later calls do nothing.
    static void destroyInstance();

    KestrovaCore(const KestrovaCore&) = delete;
    KestrovaCore& operator=(const KestrovaCore&) = delete;

    // The settings store has no lock of its own. Code that uses it off the
    // user-interface thread (history saves from the player thread, update
    // checks) holds the lock of sharedSettings for each use; the UI thread
    // holds it while writing. saveSettings takes it itself.
    [[nodiscard]] Foundation::EConfig& settings() { return settings_; }
    [[nodiscard]] const SharedSettings& sharedSettings() const { return sharedSettings_; }
    [[nodiscard]] Foundation::EConfig& language() { return language_; }
    [[nodiscard]] Player::StationSourceList& sourceList() { return *sourceList_; }
    [[nodiscard]] Player::ControlInterface& player() { return *player_; }
    // Stops the player a chosen time from now; its events go to the log
    // (FrontEndSession).
    [[nodiscard]] SleepTimer& sleepTimer() { return *sleepTimer_; }
    [[nodiscard]] Audio::DSPManager& dsp() { return *dsp_; }
    [[nodiscard]] Recording::RecorderManager& recorder() { return *recorder_; }
    // Where the recorder's file and failure notices go (the log); null: nowhere.
    void setRecorderNotices(Recording::RecorderNotices* target) { recorderRelay.setTarget(target); }
    [[nodiscard]] Audio::DspPluginHost& plugins() { return *plugins_; }

    // Loaded from the program folder on first use. Until the first presets
    // update has written "presets.xml.gz", the presets are the ones shipped
    // with the program.
    // Both trees belong to the user-interface thread (kestrova-cli's main).
    [[nodiscard]] StationTree& favorites();
    [[nodiscard]] StationTree& presets();
    // Puts a presets tree a check loaded in place of the current one, whose
    // references then die. UI thread.
    void replacePresets(std::unique_ptr<StationTree> presets);
    // Reads "favorites.xml" again as at start-up: a file that cannot be read
    // is set aside (and told) and the tree is left empty. UI thread.
    void reloadFavorites();
    // Writes the favorites. A failure is told to the notice observers and
    // returned in `failure` (translated), which is left alone on success.
    // UI thread.
    [[nodiscard]] bool saveFavorites(Foundation::EString& failure);

    // Plays a station however it was chosen (see StationToPlay.h): its texts
    // replace the playing station's, then the player gets its sources and
    // the directory hears of the choice. UI thread (kestrova-cli's main).
    void playStation(const StationToPlay& station);
    // Counts a listener at the station directory once a station chosen from
    // it plays: tell it of every station given to the player.
    [[nodiscard]] DirectoryClicks& directoryClicks() { return *clicks_; }
    // The directory's mirrors as the first search or click found them, for
    // the program's other directory clients (Client::shareMirrors).
    [[nodiscard]] Directory::MirrorMemory& directoryMirrors() { return directoryMirrors_; }
    // Searches the station directory, the most popular first. Blocks on the
    // network (bounded by "Directory/Timeout" per mirror): call it from a
    // thread that may wait, never the user-interface thread. False with the
    // reason in error.
    [[nodiscard]] bool searchStations(const Directory::SearchQuery& query,
                                      std::vector<Directory::Station>& out, std::string& error,
                                      const Foundation::CancelToken& cancel = {});

    void loadSettings();
    void saveSettings();
    [[nodiscard]] static Foundation::EString defaultRecordingFolder();

    // Problems the user must hear of (a file set aside, a failed save) go to
    // every notice observer when they happen. Those raised while none is
    // registered (at start-up, before the log exists) wait for the first
    // one, which gets them as it registers. An observer removes itself
    // before it goes.
    void addNoticeObserver(NoticeObserver* observer);
    void removeNoticeObserver(NoticeObserver* observer);

    // EConfigurable: loads the language the settings name and fills in an empty
    // recording folder; stores nothing of its own.
    void readConfig(Foundation::EConfig& store) override;

private:
    KestrovaCore();
    ~KestrovaCore() override;
    void start();
    void shutdown();
    // The name an unreadable settings file was set aside as, or empty.
    [[nodiscard]] Foundation::EString loadSettingsFile();
    void loadStationTree(StationTree& tree, const char16_t* fileName);
    [[nodiscard]] Foundation::EString languageText(const char16_t* key);
    // Tells the notice observers; called after the settings lock is released.
    void raiseNotice(const Foundation::EString& text);
    void raiseSetAside(const char16_t* key, const Foundation::EString& path,
                       const Foundation::EString& kept);

    // HistoryHost
    Foundation::EString stationSource() override;
    void restoreSource(const Foundation::EString& source) override;
    void saveHistory() override;
    int maxHistoryLength() override;

    std::recursive_mutex settingsMutex; // guards settings_ for users off the UI thread
    Foundation::EConfig settings_;
    const SharedSettings sharedSettings_{settings_, settingsMutex};
    Foundation::EConfig language_;
    std::unique_ptr<Player::StationSourceList> sourceList_;
    Player::PlayerEnvironment playerEnvironment;
    // Passes the recorder's notices to whichever log the front end set.
    class RecorderRelay : public Recording::RecorderNotices {
    public:
        void setTarget(Recording::RecorderNotices* newTarget);
        void fileOpened(const Foundation::EString& path) override;
        void recordingFailed(const Foundation::EString& text) override;
        void unfinishedFileFound(const Foundation::EString& path) override;

    private:
        std::mutex lock; // guards target; held while it is told
        Recording::RecorderNotices* target = nullptr;
    };
    RecorderRelay recorderRelay;
    // The recorder and the effects outlive the player, which calls them from
    // the audio library's threads.
    std::unique_ptr<Recording::RecorderManager> recorder_;
    std::unique_ptr<Audio::DSPManager> dsp_;
    std::unique_ptr<Audio::DspPluginHost> plugins_;
    std::unique_ptr<Player::ThreadedProxy> player_;
    Directory::MirrorMemory directoryMirrors_;
    std::unique_ptr<DirectoryClicks> clicks_; // observes player_
    std::unique_ptr<SleepTimer> sleepTimer_;  // calls player_
    std::unique_ptr<StationTree> favorites_;
    std::unique_ptr<StationTree> presets_;

    // Guards noticeObservers and pendingNotices; held while the observers are
    // told, so that notices from several threads arrive whole and in order.
    std::mutex noticesLock;
    std::vector<NoticeObserver*> noticeObservers;
    std::vector<Foundation::EString> pendingNotices; // raised while no observer was registered
};
