#pragma once

#include "foundation/EString.h"

// Hears of the problems the core meets on its own that the user must learn
// of: a settings, favorites or presets file that could not be read and was
// set aside, a settings file that could not be written. The text is already
// translated. Every front end registers one (the log) with the core.
//
// Called on the thread that met the problem (the user-interface thread, the
// player thread after a history entry, an update check's thread) with the
// core's notice lock held: it must not block, take the settings lock nor
// call back into the core.
class NoticeObserver {
public:
    virtual ~NoticeObserver() = default;
    virtual void noticeRaised(const Foundation::EString& text) = 0;
};
