#include "core/FrontEndSession.h"

#include "core/KestrovaCore.h"
#include "core/PlayerLog.h"

#include <chrono>
#include <thread>

FrontEndSession::FrontEndSession(KestrovaCore& theCore, PlayerLog& theLog, NoticeObserver& late)
    : core(theCore), log(theLog), lateNotices(late) {
    core.setRecorderNotices(&log);
    core.addNoticeObserver(&log);
    core.sleepTimer().addObserver(&log);
}

FrontEndSession::~FrontEndSession() {
    core.sleepTimer().removeObserver(&log);
    core.setRecorderNotices(nullptr);
    core.removeNoticeObserver(&log);
    core.addNoticeObserver(&lateNotices);
}

void FrontEndSession::stopPlayer() {
    Player::ControlInterface& player = core.player();
    player.stop();
    for (int waited = 0; waited < 500 && player.getState() != Player::StateStopped; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
