#pragma once

#include "foundation/EString.h"

namespace Recording {

// What the recorder tells the user besides its status: each file it starts
// and each failure of a file. The core turns both into log lines. Called on
// the thread that caused them (the audio library's threads, the player
// thread, the user-interface thread), outside the recorder's locks; an
// implementation must not block there nor call back into the recorder.
class RecorderNotices {
public:
    virtual ~RecorderNotices() = default;
    // A new recording file has been created at `path`.
    virtual void fileOpened(const Foundation::EString& path) = 0;
    // A file could not be created or written: the text names the file and
    // the system's reason. Each failure is told once; recording stays
    // switched on and the next track tries a new file.
    virtual void recordingFailed(const Foundation::EString& text) = 0;
    // A file an earlier run did not finish (a crash, a power cut) lies at
    // `path` under its temporary name; told once a run, at the first switch-on.
    virtual void unfinishedFileFound(const Foundation::EString& path) = 0;
};

} // namespace Recording
