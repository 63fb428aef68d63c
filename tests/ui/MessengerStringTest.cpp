// The messenger string: its fields replaced one after the other.
#include "ui/MessengerString.h"

#include "core/KestrovaCore.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A stream with a length, played 41.5% of it.
class HalfwayPlayer : public CoreTests::ScriptedPlayer {
public:
    double getProgress() override { return 41.5; }
};

class MessengerStringTest : public ::testing::Test {
protected:
    MessengerStringTest() {
        registerLanguageDefaults(language);
        meta.setStation(u"http://host/source", u"Rock FM", u"http://rock.example/");
        meta.setTrackTitle(u"Band - Song");
    }
    QString expand(const char* pattern) {
        return UI::expandMessengerString(QString::fromUtf8(pattern), meta, language, player);
    }

    Foundation::EConfig language;
    MetaManager meta;
    HalfwayPlayer player;
};

TEST_F(MessengerStringTest, FieldsAreReplacedOneAfterTheOther) {
    const QString banner = QString::fromUtf16(KestrovaCore::kProductBanner);
    struct Case {
        const char* pattern;
        QString expanded;
    };
    const Case cases[] = {
        {"no fields at all", QStringLiteral("no fields at all")},
        {"", QString()},
        {"%title% (%url%) %track% from %source%",
         QStringLiteral("Rock FM (http://rock.example/) Band - Song from http://host/source")},
        {"%version%|%version%", banner + QLatin1Char('|') + banner},
        {"%time% / %tracktime%", QStringLiteral("42% / 00:00")},
        {"%Title% %unknown% 100%", QStringLiteral("%Title% %unknown% 100%")},
        {"A & B %track%", QStringLiteral("A & B Band - Song")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.pattern), c.expanded) << c.pattern;
    }
}

TEST_F(MessengerStringTest, ATitleHoldingALaterFieldGetsItReplaced) {
    meta.setStationTitle(u"%url% & %track% radio");
    EXPECT_EQ(expand("/me hears %title%"),
              QStringLiteral("/me hears http://rock.example/ & Band - Song radio"));
    // An earlier field in a later replacement stays as it is.
    meta.setTrackTitle(u"The %title% Song");
    EXPECT_EQ(expand("%track%"), QStringLiteral("The %title% Song"));
}

TEST_F(MessengerStringTest, SourceAndWebsiteHaveNoStandInWhereTheOthersHave) {
    MetaManager empty;
    EXPECT_EQ(UI::expandMessengerString(QStringLiteral("[%source%] %title% [%url%] %track%"), empty,
                                        language, player),
              QStringLiteral("[] ") + QString::fromUtf16(KestrovaCore::kProductBanner) +
                  QStringLiteral(" [] No Title"));
}

} // namespace
