#pragma once

#include "core/UpdateUi.h"
#include "foundation/CancelToken.h"
#include "foundation/EByteBuffer.h"
#include "foundation/EConfig.h"
#include "foundation/EThreadingTarget.h"
#include "settings/SharedSettings.h"

#include <cstdint>
#include <mutex>

class KestrovaCore;
class PlayerLog;

namespace UI {

// What an update check reads and writes. Everything referred to must outlive
// the checker. The program builds it from the core (coreUpdateContext); tests
// build it from objects of their own.
struct UpdateContext {
    // Its lock is held by the checking thread around every use of the
    // settings and the language; the user-interface thread holds it while it
    // changes the settings or reloads the language. The presets tree the
    // user interface reads is not here: a check hands a new one to ui.
    SharedSettings settings;
    Foundation::EConfig& language;
    Foundation::EString presetsPath; // the program folder's "presets.xml.gz"
    PlayerLog* log;                  // where the presets check writes its lines; may be null
    UpdateUi& ui;
};

// The context of the running program: the core's stores and its lock.
[[nodiscard]] UpdateContext coreUpdateContext(KestrovaCore& core, PlayerLog* log, UpdateUi& ui);

// The part the two checks share: the thread, the requests to the update
// server through the configured proxy, and the stop at shut-down.
class UpdateCheck : public Foundation::EThreadingTarget {
public:
    // Longest answer taken to a "?check=" query.
    static constexpr std::uint32_t maxCheckAnswer = 64 * 1024;

    explicit UpdateCheck(const UpdateContext& context);
    ~UpdateCheck() override;
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Cancels the request in progress, waits until the thread has ended and
    // makes every later run end at once without a message. For shut-down; any
    // thread but the check's own.
    void stop();
    [[nodiscard]] bool isStopped() const { return stopToken.cancelled(); }

    // "AutoUpdate/Server" with the query appended: "http://host/?check=presets".
    [[nodiscard]] static Foundation::EString queryAddress(const Foundation::EString& server,
                                                          const char16_t* query);

protected:
    // GETs the query from the update server with the program's user agent,
    // proxy and time limits. True when a whole 200 answer of at most maxBody
    // bytes arrived into out.
    [[nodiscard]] bool fetch(const char16_t* query, Foundation::EByteBuffer& out,
                             bool acceptCompressed, std::uint32_t maxBody);
    // A language text, read under the settings lock.
    [[nodiscard]] Foundation::EString text(const char16_t* key) const;
    // Followed by requests the check makes itself; cancelled by stop().
    [[nodiscard]] const Foundation::CancelToken& cancelToken() const { return stopToken; }

    const UpdateContext context;

private:
    // Cancelled by stop() from another thread: the request in progress on
    // the check's thread follows it and ends at once, and no later one
    // begins.
    const Foundation::CancelToken stopToken;
};

// The current time as stored in "Session/Last...Check": whole seconds since
// 1970-01-01 UTC.
[[nodiscard]] std::int32_t nowSeconds();

} // namespace UI
