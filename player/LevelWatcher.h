#pragma once

namespace Player {

// Hears from the sound path that the output's level moved, so that a level
// meter can rest instead of polling getLevel. levelMoved runs on the device
// thread that feeds the sound card: it must return at once, taking no lock,
// allocating nothing and never waiting.
class LevelWatcher {
public:
    // The new level is readable through getLevel before this is called.
    virtual void levelMoved() noexcept = 0;

protected:
    ~LevelWatcher() = default;
};

} // namespace Player
