#include "ui/NowPlayingTexts.h"

#include "core/KestrovaCore.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "core/SettingDefaults.h"
#include "tests/core/CoreTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using Foundation::EString;

TEST(FormatElapsed, WholeMinutesAndSecondsThatDoNotWrapAtAnHour) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00"},
        {999, "00:00"},
        {1000, "00:01"},
        {59999, "00:59"},
        {60000, "01:00"},
        {75 * 60000 + 46000, "75:46"},
        {100 * 60000 + 5000, "100:05"},
        {-1500, "00:00"}, // a clock read before the start counts as none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UI::formatElapsed(c.ms).toStdString(), c.text) << c.ms;
    }
}

TEST(StationDirectoryPage, OnlyARealIdentifierHasAPage) {
    const QString home = QString::fromUtf16(Web::HomePage);
    EXPECT_EQ(UI::stationDirectoryPage(QStringLiteral("1234")),
              home + QStringLiteral("directory/show/station/1234/"));
    EXPECT_TRUE(UI::stationDirectoryPage(QString()).isEmpty());
    EXPECT_TRUE(UI::stationDirectoryPage(QStringLiteral("0")).isEmpty());
}

class ProgressPlayer : public CoreTests::ScriptedPlayer {
public:
    double getProgress() override { return progress; }
    double progress = -1.0;
};

class NowPlayingTextsTest : public ::testing::Test {
protected:
    NowPlayingTextsTest() { registerLanguageDefaults(language); }
    Foundation::EConfig language;
    MetaManager meta;
    ProgressPlayer player;
};

TEST_F(NowPlayingTextsTest, EmptyFieldsFallBackToTheirStandIns) {
    EXPECT_EQ(UI::currentStationTitle(meta), QString::fromUtf16(KestrovaCore::kProductBanner));
    EXPECT_EQ(UI::currentTrackTitle(meta, language), QStringLiteral("No Title"));
    // Our own home page is not the station's: no stand-in.
    EXPECT_EQ(UI::currentStationWebsite(meta), QString());
    EXPECT_EQ(UI::currentStreamInfo(meta, language), QStringLiteral("Unknown Stream Type"));
}

TEST_F(NowPlayingTextsTest, KnownFieldsAreShownAsTheyCame) {
    meta.setStationTitle(u"Rock & Roll FM");
    meta.setStationUrl(u"http://rock.example/");
    meta.setTrackTitle(u"Band - Song");
    EXPECT_EQ(UI::currentStationTitle(meta), QStringLiteral("Rock & Roll FM"));
    EXPECT_EQ(UI::currentStationWebsite(meta), QStringLiteral("http://rock.example/"));
    EXPECT_EQ(UI::currentTrackTitle(meta, language), QStringLiteral("Band - Song"));
}

TEST_F(NowPlayingTextsTest, ProgressIsARoundedPercentOrTheTimeSinceConnecting) {
    struct Case {
        double progress;
        const char* text;
    };
    const Case cases[] = {{0.0, "0%"}, {41.5, "42%"}, {41.49, "41%"}, {100.0, "100%"}};
    for (const Case& c : cases) {
        player.progress = c.progress;
        EXPECT_EQ(UI::progressText(meta, player).toStdString(), c.text);
    }
    player.progress = -1.0;
    const QRegularExpression clock(QStringLiteral("^\\d{2,}:\\d{2}$"));
    EXPECT_TRUE(clock.match(UI::progressText(meta, player)).hasMatch());
    EXPECT_TRUE(clock.match(UI::trackTimeText(meta)).hasMatch());
}

} // namespace
