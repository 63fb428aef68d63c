#pragma once

#include "core/UpdateCheck.h"

namespace UI {

class PresetUpdater;

// Asks the update server for the newest program version and, when it is
// newer than this one, offers to open the download page. Says nothing when
// the server cannot be reached or the version is not newer.
class KestrovaUpdateNotifier final : public UpdateCheck {
public:
    explicit KestrovaUpdateNotifier(const UpdateContext& context);
    ~KestrovaUpdateNotifier() override;

    // Starts a check; false when one is still running or after stop.
    bool start();

    // Whether the server's answer names a newer version than current: it
    // sorts after it character by character, ignoring case, so "0.4.5" is
    // newer than "0.4.4.20101120" but "0.4.10" is not. White space around
    // the answer (a server's final line break) does not count.
    [[nodiscard]] static bool isNewer(const Foundation::EString& answer,
                                      const Foundation::EString& current);

protected:
    void run() override;
};

// The start-up step for both checks: each starts, the presets check silently,
// when its switch ("AutoUpdate/Presets", "AutoUpdate/KestrovaVersion") is on
// and more than "AutoUpdate/AutoUpdateDelay" seconds have passed since its
// last successful check ("Session/LastPresetsCheck", "Session/LastVersionCheck").
// Called on the user-interface thread; reads the settings under settingsLock.
void startDueChecks(PresetUpdater& presets, KestrovaUpdateNotifier& version,
                    const UpdateContext& context, std::int32_t now);

} // namespace UI
