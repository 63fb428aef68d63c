// The click the station directory counts listeners by: once per play of a
// station chosen from it, never holding up the player or the shut-down.
#include "core/StationDirectory.h"
#include "core/StationDirectoryClicks.h"
#include "foundation/EConfig.h"
#include "player/StationSourceList.h"
#include "settings/SettingsKeys.h"
#include "tests/support/FakeRadioBrowser.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using Foundation::EString;
using TestSupport::FakeRadioBrowser;
using TestSupport::Reply;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPatience{30};

class DirectoryClicksTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.start());
        // Discovered, so that the clicks show they share one mirror list.
        store.setString(Keys::DirectoryServerList, EString::fromUtf8(fake.base()));
        fake.setServers({fake.base()});
        store.setInt(Keys::DirectoryTimeout, 2);
    }

    // Until the sender has sent n clicks; false after a long time.
    bool waitForClicks(const DirectoryClicks& clicks, int n) {
        const Clock::time_point end = Clock::now() + kPatience;
        while (clicks.clicksSent() < n && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return clicks.clicksSent() >= n;
    }

    FakeRadioBrowser fake{std::string(KESTROVA_SOURCE_DIR) + "/tests/data/radio-browser"};
    Foundation::EConfig store;
    std::recursive_mutex lock;
    SharedSettings settings{store, lock};
    Player::StationSourceList sources;
    Directory::MirrorMemory mirrors;
};

TEST_F(DirectoryClicksTest, OneClickPerPlayOfADirectoryStation) {
    DirectoryClicks clicks(settings, sources, mirrors);
    const std::string uuid = "96062a7b-0601-11e8-ae97-52543be04c81";
    sources.setSources({u"http://127.0.0.1:9/a"});
    clicks.stationChosen(EString::fromUtf8(uuid));
    clicks.stateChanged(Player::StateConnecting);
    clicks.stateChanged(Player::StatePlaying);
    // A reconnect of the same play is not a second listener.
    clicks.stateChanged(Player::StateConnecting);
    clicks.stateChanged(Player::StatePlaying);
    ASSERT_TRUE(waitForClicks(clicks, 1));

    // Chosen again: counted again.
    sources.setSources({u"http://127.0.0.1:9/a"});
    clicks.stationChosen(EString::fromUtf8(uuid));
    clicks.stateChanged(Player::StatePlaying);
    ASSERT_TRUE(waitForClicks(clicks, 2));

    // Chosen, but a favorite given to the player before it played; then a
    // station from elsewhere.
    clicks.stationChosen(EString::fromUtf8(uuid));
    sources.setSources({u"http://127.0.0.1:9/favorite"});
    clicks.stateChanged(Player::StatePlaying);
    clicks.stationChosen(EString());
    clicks.stateChanged(Player::StatePlaying);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(clicks.clicksSent(), 2);
    EXPECT_EQ(fake.clicks(uuid), 2);
    EXPECT_EQ(fake.targets(),
              (std::vector<std::string>{"/xml/servers", "/json/url/" + uuid, "/json/url/" + uuid}));
}

TEST_F(DirectoryClicksTest, NeverHoldsUpThePlayerNorTheShutDown) {
    fake.override("/json/url/", Reply::hold());
    store.setInt(Keys::DirectoryTimeout, 60);
    Clock::time_point shutDownStart;
    {
        DirectoryClicks clicks(settings, sources, mirrors);
        sources.setSources({u"http://127.0.0.1:9/a"});
        clicks.stationChosen(u"d4c3b2a1-9f8e-4d7c-b6a5-948372615000");
        const Clock::time_point start = Clock::now();
        clicks.stateChanged(Player::StatePlaying);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
        ASSERT_TRUE(fake.waitForRequests(2)); // the list, then the click that hangs
        shutDownStart = Clock::now();
    }
    EXPECT_LT(Clock::now() - shutDownStart, std::chrono::seconds(5));
}

} // namespace
