#pragma once

#include "foundation/EConfig.h"

#include <mutex>
#include <utility>

// The settings store with the lock that guards it; the store has no lock of
// its own. The core owns both and hands out this pair; everything below it
// that reads or writes the settings gets it.
//
// Locking rule: the user-interface thread holds `lock` while it changes the
// store (applying the preferences, reloading the file); every other thread
// (the player's worker, the audio module's threads, the recorder, the update
// checks) holds it around each use. It is recursive because the store runs
// its configurables' readConfig and writeConfig while the caller holds it,
// and they read further keys. Place in the lock order: after
// MetaManager::observerLock, before the recorder's lock and the locks of the
// settings' other users (docs/ARCHITECTURE.md).
struct SharedSettings {
    Foundation::EConfig& store;
    std::recursive_mutex& lock;

    // use(store) with the lock held; the result is returned by value, so
    // nothing read escapes the lock by reference.
    template <typename Use> auto read(Use&& use) const {
        std::lock_guard guard(lock);
        return std::forward<Use>(use)(std::as_const(store));
    }
    template <typename Use> auto write(Use&& use) const {
        std::lock_guard guard(lock);
        return std::forward<Use>(use)(store);
    }

    // One value, read under the lock.
    [[nodiscard]] bool getBool(const char16_t* key) const {
        return read([key](const Foundation::EConfig& settings) { return settings.getBool(key); });
    }
    [[nodiscard]] int getInt(const char16_t* key) const {
        return read([key](const Foundation::EConfig& settings) { return settings.getInt(key); });
    }
    [[nodiscard]] Foundation::EString getString(const char16_t* key) const {
        return read([key](const Foundation::EConfig& settings) { return settings.getString(key); });
    }
};
