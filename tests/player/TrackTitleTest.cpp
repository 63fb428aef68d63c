#include "player/TrackTitle.h"

#include "tests/foundation/EStringPrinting.h"

#include <gtest/gtest.h>

using Foundation::EString;

namespace {

TEST(TrackTitle, JoinsArtistAndTitleWhenBothAreKnown) {
    struct Case {
        const char16_t* artist;
        const char16_t* title;
        const char16_t* joined;
    };
    const Case cases[] = {
        {u"Artist", u"Title", u"Artist - Title"},
        {u"", u"Title", u"Title"},
        {u"Artist", u"", u"Artist"},
        {u"", u"", u""},
        {u"東京事変", u"群青日和", u"東京事変 - 群青日和"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Player::joinArtistTitle(c.artist, c.title), EString(c.joined))
            << EString(c.artist).utf8() << " / " << EString(c.title).utf8();
    }
}

// Comment values have no length limit of their own; the joined name keeps
// every character rather than a cut-off tail of the title.
TEST(TrackTitle, JoiningKeepsLongTextWhole) {
    const EString artist(std::u16string(3000, u'a'));
    const EString title(std::u16string(3000, u't'));
    EXPECT_EQ(Player::joinArtistTitle(artist, title).length(), 6003u);
}

TEST(TrackTitle, SplitsAStreamTitleAtTheFirstSeparator) {
    struct Case {
        const char16_t* streamTitle;
        const char16_t* artist;
        const char16_t* title;
    };
    const Case cases[] = {
        {u"Artist - Title", u"Artist", u"Title"},
        {u"  Artist  -  Title \t", u"Artist", u"Title"},
        {u"A - B - C", u"A", u"B - C"},
        {u"AC-DC - Back in Black", u"AC-DC", u"Back in Black"},
        {u"Artist -Title", u"", u"Artist -Title"},
        {u"Artist- Title", u"", u"Artist- Title"},
        {u"Title only", u"", u"Title only"},
        {u"  Title only  ", u"", u"Title only"},
        {u" - Title", u"", u"- Title"},
        {u"Artist - ", u"", u"Artist -"},
        {u" - ", u"", u"-"},
        {u"", u"", u""},
        {u"東京事変 - 群青日和", u"東京事変", u"群青日和"},
        {u"🎵 Band - Song 🎶", u"🎵 Band", u"Song 🎶"},
    };
    for (const Case& c : cases) {
        const Player::ArtistTitle parts = Player::splitStreamTitle(c.streamTitle);
        EXPECT_EQ(parts.artist, EString(c.artist)) << EString(c.streamTitle).utf8();
        EXPECT_EQ(parts.title, EString(c.title)) << EString(c.streamTitle).utf8();
    }
}

} // namespace
