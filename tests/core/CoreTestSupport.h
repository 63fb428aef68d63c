#pragma once

#include "core/PlayerLog.h"
#include "player/ControlInterface.h"
#include "tests/player/PlayerPrinting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace CoreTests {

// A player whose state and actions the test sets by hand.
class ScriptedPlayer : public Player::ControlInterface {
public:
    void initialize() override {}
    void shutdown() override {}
    void setSources(const Foundation::EStringList&) override {}
    void setSource(const Foundation::EString&) override {}
    void play() override {}
    void stop() override {}
    void next() override {}
    void previous() override {}
    void cancelConnect() override {}
    bool isMuted() override { return false; }
    void mute() override {}
    void unmute() override {}
    void setVolume(double) override {}
    double getVolume() override { return 1.0; }
    int getLevel() override { return 0; }
    void setLevelWatcher(Player::LevelWatcher* watcher, int step) override {
        levelWatcher = watcher;
        levelStep = step;
    }
    double getProgress() override { return -1.0; }
    Player::PlayerState getState() override { return StateView::getState(); }
    Player::OutputDeviceList getDevices() override { return {}; }

    Player::LevelWatcher* levelWatcher = nullptr;
    int levelStep = 0;
};

class CollectingSink : public LogSink {
public:
    void logLine(const LogLine& line) override {
        lines.push_back(line.colour.utf8() + " " + line.text.utf8());
        texts.push_back(line.text);
        EXPECT_EQ(line.time.length(), 12u); // "HH:MM:SS :: "
    }
    std::vector<std::string> lines;
    std::vector<Foundation::EString> texts; // as handed over, before any conversion
};

} // namespace CoreTests
