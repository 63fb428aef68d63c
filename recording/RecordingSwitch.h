#pragma once

namespace Recording {

// The user's recording switch, as the front ends' shared reactions use it.
// The RecorderManager implements it; all three may be called on any thread
// and never block on the disk.
class RecordingSwitch {
public:
    virtual ~RecordingSwitch() = default;
    virtual void setRecording(bool on) = 0;
    [[nodiscard]] virtual bool isSwitchedOn() = 0;
    // A writer was chosen for the playing stream and can record it. Switched
    // on but not active once playing means the stream cannot be recorded.
    [[nodiscard]] virtual bool isActive() = 0;
};

} // namespace Recording
