// The station directory against a local fake of its mirrors: the answers
// read, the mirrors tried in turn, the presets built from it and the file
// they replace.
#include "core/StationDirectory.h"

#include "core/StationDirectoryPresets.h"
#include "core/StationTree.h"
#include "foundation/CancelToken.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/FakeRadioBrowser.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RefusedPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Foundation::EString;
using TestSupport::FakeRadioBrowser;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

using TestSupport::refusedAddress;

using Clock = std::chrono::steady_clock;

std::string answersFolder() {
    return std::string(KESTROVA_SOURCE_DIR) + "/tests/data/radio-browser";
}

Directory::Settings directAt(const std::string& base, int timeoutSeconds = 2) {
    Directory::Settings settings;
    settings.server = EString::fromUtf8(base);
    settings.timeoutSeconds = timeoutSeconds;
    return settings;
}

void keepOrder(std::vector<std::string>& /*mirrors*/) {}

std::vector<std::string> names(const std::vector<Directory::Station>& stations) {
    std::vector<std::string> result;
    for (const Directory::Station& station : stations) {
        result.push_back(station.name);
    }
    return result;
}

class StationDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(fake.start());
    }

    ScratchFolder folder;
    FakeRadioBrowser fake{answersFolder()};
    Foundation::CancelToken cancel;
};

// ---------------------------------------------------------------------------
// The answers.

TEST(DirectoryAnswers, StationsKeepEveryFieldAndUnicodeNames) {
    FakeRadioBrowser fake(answersFolder());
    std::vector<Directory::Station> stations;
    ASSERT_TRUE(Directory::parseStations(fake.recorded("topclick"), stations));
    ASSERT_EQ(names(stations), (std::vector<std::string>{"Radio Lumen", "Smooth Jazz Kyōto 京都",
                                                         "Nachrichten & Wetter"}));
    const Directory::Station& first = stations[0];
    EXPECT_EQ(first.url, "http://radio-lumen.invalid/listen.pls");
    EXPECT_EQ(first.urlResolved, "http://stream.radio-lumen.invalid/live.mp3");
    EXPECT_EQ(first.homepage, "https://radio-lumen.invalid/");
    EXPECT_EQ(first.uuid, "96062a7b-0601-11e8-ae97-52543be04c81");
    EXPECT_EQ(first.codec, "MP3");
    EXPECT_EQ(first.bitrate, 128);
    EXPECT_EQ(first.countryCode, "DE");
    EXPECT_EQ(first.country, "Germany");
    EXPECT_EQ(first.tags, "pop,hits");
    EXPECT_EQ(first.votes, 20417);
    EXPECT_EQ(first.clickCount, 8123);
    EXPECT_TRUE(stations[2].urlResolved.empty());
}

TEST(DirectoryAnswers, ServersTagsAndCountries) {
    std::vector<std::string> servers;
    ASSERT_TRUE(Directory::parseServers(
        "<?xml version=\"1.0\"?><result><server ip=\"1.2.3.4\" name=\"de1.api.example\"/>"
        "<server ip=\"1.2.3.5\" name=\"de1.api.example\"/><server name=\"\"/>"
        // Names that leave no host in the address.
        "<server name=\"//\"/><server name=\"https://\"/><server name=\" / \"/>"
        "<server name=\"http:///x\"/>"
        "<server ip=\"::1\" name=\"nl1.api.example\"/></result>",
        servers));
    EXPECT_EQ(servers, (std::vector<std::string>{"de1.api.example", "nl1.api.example"}));

    FakeRadioBrowser fake(answersFolder());
    std::vector<Directory::Category> tags;
    ASSERT_TRUE(Directory::parseCategories(fake.recorded("tags"), tags));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "jazz");
    EXPECT_EQ(tags[0].stationCount, 3125);
    std::vector<Directory::Category> countries;
    ASSERT_TRUE(Directory::parseCategories(fake.recorded("countries"), countries));
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[1].name, "Japan");
    EXPECT_EQ(countries[1].code, "JP");
}

TEST(DirectoryAnswers, RefusesWhatIsNoCompleteResult) {
    const char* const bad[] = {
        "",
        "<result>",
        "<result><station name=\"cut\"",
        "<html><body>502 Bad Gateway</body></html>",
        "{\"name\": \"json\"}",
        "<result><station name=\"a\"></result>",
        "<result><station name=\"&bogus;\"/></result>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::vector<Directory::Station> stations;
        EXPECT_FALSE(Directory::parseStations(text, stations));
        std::vector<std::string> servers;
        EXPECT_FALSE(Directory::parseServers(text, servers));
    }
    // Numbers that are none read as 0; unknown elements are passed over.
    std::vector<Directory::Station> stations;
    ASSERT_TRUE(Directory::parseStations(
        "<result><note/><station name=\"x\" bitrate=\"fast\" votes=\"-3\"/></result>", stations));
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].bitrate, 0);
    EXPECT_EQ(stations[0].votes, 0);
}

TEST(DirectoryAnswers, AddressesAndQueries) {
    EXPECT_EQ(Directory::mirrorAddress("de1.api.radio-browser.info"),
              "https://de1.api.radio-browser.info");
    EXPECT_EQ(Directory::mirrorAddress("http://127.0.0.1:8123/"), "http://127.0.0.1:8123");
    EXPECT_EQ(Directory::encodeComponent("Hörfunk & co/1"), "H%C3%B6rfunk%20%26%20co%2F1");
    Directory::SearchQuery query;
    query.name = "jazz fm";
    query.tag = "smooth jazz";
    query.countryCode = "DE";
    query.limit = 5;
    EXPECT_EQ(Directory::searchPath(query),
              "/xml/stations/search?name=jazz%20fm&tag=smooth%20jazz&tagExact=true&"
              "countrycode=DE&order=clickcount&reverse=true&hidebroken=true&limit=5");
}

// ---------------------------------------------------------------------------
// Requests to the fake.

TEST_F(StationDirectoryTest, SearchesByNameTagAndCountry) {
    struct Case {
        const char* name;
        Directory::SearchQuery query;
        std::vector<std::string> hits;
    };
    const Case cases[] = {
        {"name", {"Kestrova", "", "", 10}, {"Kestrova Test Station", "Kestrova Fjällradio ❄"}},
        {"tag", {"", "jazz", "", 10}, {"Smooth Jazz Kyōto 京都", "Blue Note Café"}},
        {"country", {"", "", "JP", 10}, {"ラジオ東京 Radio Tōkyō"}},
        {"nothing", {"no such station", "", "", 10}, {}},
    };
    Directory::Client client(directAt(fake.base()), cancel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Directory::Station> hits;
        ASSERT_TRUE(client.search(c.query, hits)) << client.error();
        EXPECT_EQ(names(hits), c.hits);
        const std::string target = fake.targets().back();
        EXPECT_EQ(target, Directory::searchPath(c.query));
    }
}

TEST_F(StationDirectoryTest, RequestsCarryTheProductBanner) {
    Directory::Client client(directAt(fake.base()), cancel);
    std::vector<Directory::Station> stations;
    ASSERT_TRUE(client.stations("/xml/stations/topclick/3", stations)) << client.error();
    const std::vector<TestSupport::RecordedRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].bytes.find("\r\nUser-Agent: Kestrova Radio v0.4.4\r\n"),
              std::string::npos)
        << requests[0].bytes;
}

// Mirrors from the list, tried in the given order: one refuses, one never
// answers, the third answers; the request succeeds within the time limit of
// the silent one and stays with the mirror that answered.
TEST_F(StationDirectoryTest, NextMirrorAfterARefusalAndASilence) {
    LocalHttpServer silent;
    ASSERT_TRUE(silent.start([](const TestSupport::RecordedRequest&) { return Reply::hold(); }));
    std::string silentBase = silent.url("/");
    silentBase.pop_back();
    const std::string refused = refusedAddress();
    fake.setServers({refused, silentBase, fake.base()});

    Directory::Settings settings;
    settings.serverList = EString::fromUtf8(fake.base());
    settings.timeoutSeconds = 1;
    Directory::Client client(settings, cancel, keepOrder);
    std::vector<Directory::Station> stations;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(client.stations("/xml/stations/topclick/3", stations)) << client.error();
    const auto took = Clock::now() - start;
    EXPECT_EQ(stations.size(), 3u);
    EXPECT_EQ(client.mirrors(), (std::vector<std::string>{refused, silentBase, fake.base()}));
    EXPECT_TRUE(silent.waitForConnections(1));
    EXPECT_LT(took, std::chrono::seconds(4)); // one time limit of 1 s, with room
    // The next request goes straight to the mirror that answered.
    const std::size_t silentConnections = silent.requests().size();
    ASSERT_TRUE(client.stations("/xml/stations/topclick/3", stations)) << client.error();
    EXPECT_EQ(silent.requests().size(), silentConnections);
    EXPECT_EQ(fake.targets(), (std::vector<std::string>{"/xml/servers", "/xml/stations/topclick/3",
                                                        "/xml/stations/topclick/3"}));
}

// The program's clients share the list: one discovery serves the searches
// and clicks that follow, starting at the mirror that answered; once every
// mirror fails the list is asked for again.
TEST_F(StationDirectoryTest, SharedMirrorsAreFetchedOnceUntilTheyAllFail) {
    const std::string refused = refusedAddress();
    fake.setServers({refused, fake.base()});
    Directory::Settings settings;
    settings.serverList = EString::fromUtf8(fake.base());
    settings.timeoutSeconds = 1;
    Directory::MirrorMemory memory;
    std::vector<Directory::Station> stations;
    for (int i = 0; i < 2; ++i) {
        Directory::Client client(settings, cancel, keepOrder);
        client.shareMirrors(memory);
        ASSERT_TRUE(client.stations("/xml/stations/topclick/3", stations)) << client.error();
    }
    EXPECT_EQ(fake.targets(), (std::vector<std::string>{"/xml/servers", "/xml/stations/topclick/3",
                                                        "/xml/stations/topclick/3"}));
    EXPECT_EQ(memory.recall(fake.base() + "/xml/servers"),
              (std::vector<std::string>{fake.base(), refused}));

    memory.remember(fake.base() + "/xml/servers", {refused});
    Directory::Client failing(settings, cancel, keepOrder);
    failing.shareMirrors(memory);
    EXPECT_FALSE(failing.stations("/xml/stations/topclick/3", stations));
    EXPECT_TRUE(memory.recall(fake.base() + "/xml/servers").empty());
    Directory::Client next(settings, cancel, keepOrder);
    next.shareMirrors(memory);
    ASSERT_TRUE(next.stations("/xml/stations/topclick/3", stations)) << next.error();
    EXPECT_EQ(fake.targets().size(), 5u);
    EXPECT_EQ(fake.targets()[3], "/xml/servers");
}

TEST_F(StationDirectoryTest, EveryMirrorFailingNamesEachAndTheTimeIsBounded) {
    const std::string first = refusedAddress();
    const std::string second = refusedAddress();
    std::vector<std::string> mirrors{first, second};
    // More mirrors than are tried: the bound holds however long the list.
    for (int i = 0; i < 6; ++i) {
        mirrors.push_back(refusedAddress());
    }
    fake.setServers(mirrors);
    Directory::Settings settings;
    settings.serverList = EString::fromUtf8(fake.base());
    settings.timeoutSeconds = 1;
    Directory::Client client(settings, cancel, keepOrder);
    std::string body;
    EXPECT_FALSE(client.fetch("/xml/tags", body));
    EXPECT_NE(client.error().find(first + "/xml/tags: connection refused"), std::string::npos)
        << client.error();
    EXPECT_NE(client.error().find(second + "/xml/tags: connection refused"), std::string::npos)
        << client.error();
    EXPECT_EQ(client.error().find(mirrors[Directory::kMaxMirrorsTried]), std::string::npos)
        << client.error();
}

TEST_F(StationDirectoryTest, AMirrorListThatCannotBeHadFails) {
    fake.override("/xml/servers", Reply::send(TestSupport::xmlAnswer("<html>maintenance</html>")));
    Directory::Settings settings;
    settings.serverList = EString::fromUtf8(fake.base());
    Directory::Client client(settings, cancel);
    std::string body;
    EXPECT_FALSE(client.fetch("/xml/tags", body));
    EXPECT_NE(client.error().find("mirror list is not readable"), std::string::npos)
        << client.error();
}

TEST_F(StationDirectoryTest, ACancelEndsAWaitAtOnce) {
    fake.override("/xml/tags", Reply::hold());
    Directory::Client client(directAt(fake.base(), 60), cancel);
    std::thread canceller([this] {
        ASSERT_TRUE(fake.waitForRequests(1));
        cancel.cancel();
    });
    const Clock::time_point start = Clock::now();
    std::string body;
    EXPECT_FALSE(client.fetch("/xml/tags", body));
    canceller.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(client.error(), "cancelled");
}

// ---------------------------------------------------------------------------
// The presets built from the directory.

std::vector<std::string> stationTitles(const StationNode& group) {
    std::vector<std::string> titles;
    for (const auto& child : group.children) {
        titles.push_back(child->title.utf8());
    }
    return titles;
}

TEST_F(StationDirectoryTest, BuiltPresetsLoadAsFoldersAndStationsInOrder) {
    const std::string path = folder.file("presets.xml.gz");
    Directory::Client client(directAt(fake.base()), cancel);
    std::string error;
    ASSERT_TRUE(Directory::updatePresetsFile(client, Directory::PresetsLimits{},
                                             EString::fromUtf8(path), error))
        << error;
    EXPECT_EQ(readWholeFile(path).substr(0, 2), "\x1f\x8b"); // gzip, as the name says
    EXPECT_FALSE(std::filesystem::exists(path + ".download"));

    StationTree tree;
    ASSERT_TRUE(tree.load(EString::fromUtf8(path)));
    const auto& groups = tree.root().children;
    ASSERT_EQ(groups.size(), 5u);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Top stations", {"Radio Lumen", "Smooth Jazz Kyōto 京都", "Nachrichten & Wetter"}},
        {"jazz", {"Smooth Jazz Kyōto 京都", "Blue Note Café"}},
        {"news", {"Nachrichten & Wetter", "Новости 24"}},
        {"Germany", {"Radio Lumen", "Hörfunk Köln – Domradio"}},
        {"Japan", {"ラジオ東京 Radio Tōkyō"}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_TRUE(groups[i]->isGroup());
        EXPECT_EQ(groups[i]->title.utf8(), expected[i].first);
        EXPECT_EQ(stationTitles(*groups[i]), expected[i].second);
    }
    // Numbered in document order, with both addresses and the identifier.
    const StationNode* lumen = tree.findById(1);
    ASSERT_NE(lumen, nullptr);
    EXPECT_EQ(lumen->url.utf8(), "https://radio-lumen.invalid/");
    ASSERT_EQ(lumen->sources.size(), 2u);
    EXPECT_EQ(lumen->sources[0].utf8(), "http://stream.radio-lumen.invalid/live.mp3");
    EXPECT_EQ(lumen->sources[1].utf8(), "http://radio-lumen.invalid/listen.pls");
    EXPECT_EQ(lumen->directoryUuid.utf8(), "96062a7b-0601-11e8-ae97-52543be04c81");
    EXPECT_TRUE(lumen->stationId.isEmpty());
    // One address when both are the same, the entered one when nothing was resolved.
    ASSERT_NE(tree.findById(2), nullptr);
    EXPECT_EQ(tree.findById(2)->sources.size(), 1u);
    ASSERT_NE(tree.findById(3), nullptr);
    ASSERT_EQ(tree.findById(3)->sources.size(), 1u);
    EXPECT_EQ(tree.findById(3)->sources[0].utf8(), "http://news-weather.invalid/live");
    EXPECT_EQ(tree.findParentById(4), groups[1].get());
}

TEST_F(StationDirectoryTest, AFailedBuildKeepsTheOldFile) {
    const std::string huge = "<?xml version=\"1.0\"?><result>" +
                             std::string(Directory::kMaxAnswerBytes, ' ') + "</result>";
    struct Case {
        const char* name;
        const char* prefix;
        Reply reply;
        const char* reason;
    };
    const Case cases[] = {
        {"malformed", "/xml/stations/topclick",
         Reply::send(TestSupport::xmlAnswer("<result><station name=\"cut\"")),
         "not a readable station list"},
        {"huge", "/xml/stations/search?countrycode=JP", Reply::send(TestSupport::xmlAnswer(huge)),
         "larger than"},
        {"silent", "/xml/countries", Reply::hold(), ": timed out"},
        {"server error", "/xml/tags",
         Reply::send(LocalHttpServer::response("500 Internal Server Error", "oops")),
         ": HTTP 500 Internal Server Error"},
        {"not xml", "/xml/tags", Reply::send(TestSupport::xmlAnswer("[]")), "not readable"},
    };
    const std::string path = folder.file("presets.xml.gz");
    const std::string old = "<Presets><Group title=\"Old\"><Station title=\"Kept\"><Source>"
                            "http://127.0.0.1:9/</Source></Station></Group></Presets>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRadioBrowser broken(answersFolder());
        ASSERT_TRUE(broken.start());
        broken.override(c.prefix, c.reply);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        Directory::Client client(directAt(broken.base(), 1), cancel);
        std::string error;
        EXPECT_FALSE(Directory::updatePresetsFile(client, Directory::PresetsLimits{},
                                                  EString::fromUtf8(path), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readWholeFile(path), old);
        EXPECT_FALSE(std::filesystem::exists(path + ".download"));
    }
}

TEST_F(StationDirectoryTest, LimitsReachTheQueries) {
    Directory::PresetsLimits limits;
    limits.perFolder = 7;
    limits.tagFolders = 3;
    limits.countryFolders = 0;
    Directory::Client client(directAt(fake.base()), cancel);
    std::vector<Directory::Folder> folders;
    ASSERT_TRUE(Directory::collectFolders(client, limits, folders)) << client.error();
    EXPECT_EQ(fake.targets(),
              (std::vector<std::string>{
                  "/xml/stations/topclick/7?hidebroken=true",
                  "/xml/tags?order=stationcount&reverse=true&hidebroken=true&limit=3",
                  "/xml/stations/search?tag=jazz&tagExact=true&order=clickcount&reverse=true&"
                  "hidebroken=true&limit=7",
                  "/xml/stations/search?tag=news&tagExact=true&order=clickcount&reverse=true&"
                  "hidebroken=true&limit=7",
              }));
    EXPECT_EQ(folders.size(), 3u);
}

} // namespace
