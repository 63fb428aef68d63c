#include "core/UpdateCheck.h"

#include "core/KestrovaCore.h"
#include "foundation/EHttpClient.h"
#include "foundation/ProgramPath.h"
#include "settings/ProxySettings.h"
#include "settings/SettingsKeys.h"

#include <chrono>
#include <ctime>

using Foundation::EString;

namespace UI {

UpdateContext coreUpdateContext(KestrovaCore& core, PlayerLog* log, UpdateUi& ui) {
    // The presets file is read before any check may replace it: one that
    // cannot be read is set aside and told then, never overwritten unseen.
    static_cast<void>(core.presets());
    return UpdateContext{core.sharedSettings(), core.language(),
                         Foundation::resolveProgramPath(u"presets.xml.gz"), log, ui};
}

UpdateCheck::UpdateCheck(const UpdateContext& checkContext) : context(checkContext) {}

// The derived checks stop their thread in their own destructors, while the
// parts that run uses still exist; this is a second line for safety.
UpdateCheck::~UpdateCheck() {
    stop();
}

void UpdateCheck::stop() {
    stopToken.cancel();
    waitForThread();
}

EString UpdateCheck::queryAddress(const EString& server, const char16_t* query) {
    EString address = server;
    address.trim(u" \t\r\n");
    // "http://host:port" has no path yet; the queries go to the root path.
    const auto schemeEnd = address.find(u"://");
    const auto hostStart = schemeEnd == EString::npos ? 0 : schemeEnd + 3;
    if (address.find(u'/', hostStart) == EString::npos) {
        address += u'/';
    }
    address += query;
    return address;
}

bool UpdateCheck::fetch(const char16_t* query, Foundation::EByteBuffer& out, bool acceptCompressed,
                        std::uint32_t maxBody) {
    EString address;
    EString proxy;
    int timeoutSeconds = 0;
    {
        std::lock_guard guard(context.settings.lock);
        const Foundation::EConfig& settings = context.settings.store;
        address = queryAddress(settings.getString(Keys::AutoUpdateServer), query);
        proxy = proxyText(settings);
        timeoutSeconds = settings.getInt(Keys::AutoUpdateTimeout);
    }
    Foundation::EHttpClient http(KestrovaCore::kProductBanner, proxy);
    http.setMaxBodySize(maxBody);
    if (timeoutSeconds > 0) {
        const std::chrono::milliseconds limit = std::chrono::seconds(timeoutSeconds);
        http.setConnectTimeout(limit);
        http.setIdleTimeout(limit);
    }
    // A stop before this point fails the request at once.
    http.setCancelToken(stopToken);
    const bool ok = http.get(address, out, acceptCompressed);
    http.close();
    return ok;
}

EString UpdateCheck::text(const char16_t* key) const {
    std::lock_guard guard(context.settings.lock);
    return context.language.getString(key);
}

std::int32_t nowSeconds() {
    return static_cast<std::int32_t>(std::time(nullptr));
}

} // namespace UI
