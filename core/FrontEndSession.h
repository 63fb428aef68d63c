#pragma once

class KestrovaCore;
class NoticeObserver;
class PlayerLog;

// What kestrova-cli and the desktop program both do around their time with
// the core, in one place so that the two cannot drift apart.
//
// Made once the front end's log has written its first line: from then on the
// log hears the recorder's notices, the core's and the sleep timer's, and
// gets at once those start-up met. stopPlayer ends playing while the log still listens, so that
// the stop is logged and a recording closed. Destroyed after the front end's
// other observers of the player are gone: the log is let go, and the core's
// later notices (a settings file that cannot be written at exit) go to
// `lateNotices`, which must outlive the core.
//
// Everything here runs on the user-interface thread (kestrova-cli's main).
class FrontEndSession {
public:
    FrontEndSession(KestrovaCore& core, PlayerLog& log, NoticeObserver& lateNotices);
    ~FrontEndSession();
    FrontEndSession(const FrontEndSession&) = delete;
    FrontEndSession& operator=(const FrontEndSession&) = delete;

    // Stops the player and waits until it has stopped; the stop runs on the
    // player's worker with its fade-out. Gives up waiting after ten seconds.
    void stopPlayer();

private:
    KestrovaCore& core;
    PlayerLog& log;
    NoticeObserver& lateNotices;
};
