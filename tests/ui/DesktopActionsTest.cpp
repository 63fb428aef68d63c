#include "ui/DesktopActions.h"

#include "MessageBoxDriver.h"
#include "settings/SettingsKeys.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <mutex>

namespace {

struct UrlCase {
    const char* target;
    const char* url;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << '"' << c.target << '"';
}

class ExternalUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ExternalUrlTest, GivesTheDesktopAFullAddress) {
    EXPECT_EQ(UI::externalUrl(QString::fromUtf8(GetParam().target)).toString(),
              QString::fromUtf8(GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExternalUrlTest,
    testing::Values(UrlCase{"http://radio.example/listen", "http://radio.example/listen"},
                    UrlCase{"HTTPS://radio.example/", "https://radio.example/"},
                    UrlCase{"www.example.com/radio", "http://www.example.com/radio"},
                    UrlCase{"  www.example.com ", "http://www.example.com"},
                    UrlCase{"localhost:8000/stream", "http://localhost:8000/stream"},
                    UrlCase{"mailto:someone@example.org", "mailto:someone@example.org"},
                    UrlCase{"/home/me/Music/a b.mp3", "file:///home/me/Music/a b.mp3"},
                    UrlCase{"", ""}));

TEST(OpenExternally, GoesThroughTheOpenerTestsSet) {
    QStringList opened;
    UI::setExternalOpener([&opened](const QString& target) { opened.append(target); });
    UI::openExternally(QStringLiteral("www.example.com"));
    UI::setExternalOpener({});
    EXPECT_EQ(opened, QStringList{QStringLiteral("www.example.com")});
}

TEST(CenterOnScreen, PutsTheWindowInTheMiddleOfTheAvailableArea) {
    QWidget window;
    window.resize(300, 120);
    window.move(0, 0);
    window.show();
    UI::centerOnScreen(window);
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

TEST(MessageBox, ReturnsTheButtonChosenAndShowsWhatItWasGiven) {
    QWidget owner;
    owner.show();
    QString text;
    const auto seen = UiTests::answerNextMessageBox(QMessageBox::No, &text);
    const QMessageBox::StandardButton chosen =
        UI::showMessageBox(&owner, QStringLiteral("Warning"), QStringLiteral("Stop <b>now</b>?"),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(chosen, QMessageBox::No);
    ASSERT_TRUE(seen->answered);
    EXPECT_EQ(seen->caption, QStringLiteral("Warning"));
    EXPECT_EQ(text, QStringLiteral("Stop <b>now</b>?"));
    EXPECT_EQ(seen->icon, QMessageBox::Question);
}

// A settings store with its lock, as the core hands it out.
class PopupTest : public testing::Test {
protected:
    Foundation::EConfig store;
    std::recursive_mutex lock;
    SharedSettings settings{store, lock};
};

TEST_F(PopupTest, DisabledPopupsShowNothing) {
    store.setBool(Keys::DisablePopups, true);
    const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok, nullptr, 200);
    EXPECT_FALSE(UI::showPopup(settings, nullptr, QStringLiteral("Kestrova Error"),
                               QStringLiteral("No sources"), QMessageBox::Critical));
    QCoreApplication::processEvents();
    EXPECT_FALSE(seen->answered);
    UiTests::disarm(seen);
}

TEST_F(PopupTest, EnabledPopupsShowTheBoxWithOk) {
    store.setBool(Keys::DisablePopups, false);
    QString text;
    const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok, &text);
    EXPECT_TRUE(UI::showPopup(settings, nullptr, QStringLiteral("Kestrova Warning"),
                              QStringLiteral("\r\n\r\nGave up"), QMessageBox::Warning));
    ASSERT_TRUE(seen->answered);
    EXPECT_EQ(seen->caption, QStringLiteral("Kestrova Warning"));
    EXPECT_EQ(text, QStringLiteral("\r\n\r\nGave up"));
    EXPECT_EQ(seen->icon, QMessageBox::Warning);
}

} // namespace
