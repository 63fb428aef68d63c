#pragma once

#include "core/UpdateCheck.h"

#include <atomic>
#include <cstdint>

namespace UI {

// Brings "presets.xml.gz" up to date and reloads the presets tree, from one
// of two providers ("AutoUpdate/PresetsProvider"): the public station
// directory, from which the file is built afresh at every check, or an update
// server of the product's own kind, which is asked whether its file has
// changed and, if so, downloaded. One check per start of the thread.
class PresetUpdater final : public UpdateCheck {
public:
    enum class Result { None, Failed, UpToDate, Updated };

    // The largest station directory taken from the server.
    static constexpr std::uint32_t maxPresetsFile = 64 * 1024 * 1024;

    explicit PresetUpdater(const UpdateContext& context);
    ~PresetUpdater() override;

    // Sets silent and starts a check. When a check is still running, nothing
    // new starts and false is returned, but silent is set all the same, so a
    // menu command during an automatic check makes that check show its
    // messages. Called on the user-interface thread (or kestrova-cli's main).
    bool start(bool silentCheck);

    // Not 0: the check shows no message box; its log lines and settings are
    // written all the same. Read by the check each time it would show one.
    [[nodiscard]] std::int32_t isSilent() const { return silent.load(); }

    // How the last finished check ended; None before the first. Valid once
    // waitForThread has returned.
    [[nodiscard]] Result lastResult() const { return result.load(); }

    // The server's "?check=presets" answer read as a decimal number: leading
    // white space, an optional sign, digits up to the first other character;
    // 0 for a text that is no number, clamped to the 32-bit range.
    [[nodiscard]] static std::int32_t parseStamp(const Foundation::EByteBuffer& answer);

protected:
    void run() override;

private:
    [[nodiscard]] Result check();
    [[nodiscard]] Result checkDirectory();
    // Loads the new file into a tree of its own, here on the checking thread,
    // and hands it to the user interface, which swaps it in on its own.
    void presetsReplaced();
    // Puts a downloaded directory in place of the presets file if it loads
    // as a station tree that holds something; else leaves the file alone.
    [[nodiscard]] bool replacePresetsFile(const Foundation::EByteBuffer& download) const;
    void tell(const char16_t* key);

    std::atomic<std::int32_t> silent{1};
    std::atomic<Result> result{Result::None};
};

} // namespace UI
