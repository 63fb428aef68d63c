// The Find Station dialog against the fake station directory: the hits in
// their columns, playing one (with its one click), adding one to the
// favorites, and a search that a silent mirror never answers.
#include "ui/FindStationDialog.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "core/StationTree.h"
#include "settings/SettingsKeys.h"
#include "tests/support/FakeRadioBrowser.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/ShippedLanguage.h"
#include "tests/ui/UiWait.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/DesktopActions.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using Foundation::EString;
using UiTests::ProgramUnderTest;
using UiTests::waitUntil;

namespace {

constexpr const char* kTestStationUuid = "d4c3b2a1-9f8e-4d7c-b6a5-948372615000";
const QString kUnicodeName = QStringLiteral("Kestrova Fjällradio ❄");

template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QStringList row(const QTreeWidgetItem& item) {
    QStringList texts;
    for (int column = 0; column < item.columnCount(); ++column) {
        texts << item.text(column);
    }
    return texts;
}

class FindStationDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.start()); }
    void TearDown() override { program_.shutDown(); }

    // The program with the fake as its directory; timeoutSeconds bounds a
    // request to it.
    [[nodiscard]] bool bringUp(int timeoutSeconds = 10, const char* languageFile = nullptr) {
        return program_.bringUp([&](Foundation::EConfig& settings) {
            settings.setString(Keys::DirectoryServer, EString::fromUtf8(fake_.base()));
            settings.setInt(Keys::DirectoryTimeout, timeoutSeconds);
            if (languageFile != nullptr) {
                settings.setString(Keys::LanguageFile, EString::fromUtf8(languageFile));
            }
        });
    }

    // Opens the dialog through the Favorites menu's item, as the user does.
    UI::FindStationDialog* open() {
        QAction* item = program_.window().findChild<QAction*>(QStringLiteral("findStationAction"));
        EXPECT_NE(item, nullptr);
        if (item == nullptr) {
            return nullptr;
        }
        item->trigger();
        QApplication::processEvents();
        auto* dialog = program_.window().findChild<UI::FindStationDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            EXPECT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        }
        return dialog;
    }

    // Types text into the name field and presses Enter.
    static void searchFor(UI::FindStationDialog& dialog, const QString& text) {
        QLineEdit* field = child<QLineEdit>(dialog, "nameField");
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    static QString status(UI::FindStationDialog& dialog) {
        return child<QLabel>(dialog, "searchStatus")->text();
    }

    // Waits for the search to end; the status it ended with.
    static QString finished(UI::FindStationDialog& dialog) {
        EXPECT_TRUE(
            waitUntil([&] { return !dialog.isSearching(); }, ProgramUnderTest::kPatienceMs));
        return status(dialog);
    }

    [[nodiscard]] std::size_t searchRequests() const {
        std::size_t count = 0;
        for (const std::string& target : fake_.targets()) {
            count += target.rfind("/xml/stations/search", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    TestSupport::FakeRadioBrowser fake_{std::string(KESTROVA_SOURCE_DIR) +
                                        "/tests/data/radio-browser"};
    ProgramUnderTest program_;
};

#define BRING_UP(...)                                                                              \
    if (!bringUp(__VA_ARGS__)) {                                                                   \
        GTEST_SKIP() << "needs a process of its own";                                              \
    }

TEST_F(FindStationDialogTest, ShowsTheHitsAndPlaysOneWithOneClick) {
    BRING_UP();
    EXPECT_EQ(program_.window().findChild<QAction*>(QStringLiteral("findStationAction"))->text(),
              QStringLiteral("&Find Station..."));
    const std::string address = program_.startStation("/live.mp3");
    ASSERT_FALSE(address.empty());
    fake_.setStationAddress(address);
    QStringList opened;
    UI::setExternalOpener([&opened](const QString& target) { opened << target; });

    UI::FindStationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The filters offer the directory's popular tags and countries; a
    // country from the list searches by its code.
    auto* tags = child<QComboBox>(*dialog, "tagFilter");
    auto* countries = child<QComboBox>(*dialog, "countryFilter");
    ASSERT_TRUE(waitUntil([&] { return tags->count() == 2 && countries->count() == 2; },
                          ProgramUnderTest::kPatienceMs));
    EXPECT_EQ(tags->itemText(0), QStringLiteral("jazz"));
    EXPECT_EQ(countries->itemText(1), QStringLiteral("Japan (JP)"));
    EXPECT_TRUE(tags->currentText().isEmpty());
    countries->setEditText(QStringLiteral("japan (jp)"));
    EXPECT_EQ(dialog->query().countryCode, "JP");
    countries->setEditText(QString());

    searchFor(*dialog, QStringLiteral("kestrova"));
    EXPECT_EQ(finished(*dialog), QStringLiteral("2 stations found."));
    EXPECT_NE(fake_.targets().back().find("name=kestrova"), std::string::npos);
    auto* results = child<QTreeWidget>(*dialog, "resultList");
    ASSERT_EQ(results->topLevelItemCount(), 2);
    // Most votes first; an unknown bit rate stays empty.
    EXPECT_EQ(row(*results->topLevelItem(0)),
              (QStringList{"Kestrova Test Station", "MP3", "128", "Germany", "12"}));
    EXPECT_EQ(row(*results->topLevelItem(1)),
              (QStringList{kUnicodeName, "OGG", "", "Sweden", "3"}));

    // The selected hit's home page opens in the browser.
    EXPECT_EQ(results->currentItem(), results->topLevelItem(0));
    auto* homepage = child<UI::LinkLabel>(*dialog, "homepageLink");
    EXPECT_TRUE(homepage->isVisible());
    QTest::mouseClick(homepage, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://kestrova-test.invalid/"});
    UI::setExternalOpener({});

    // A second "Find Station..." brings the same dialog forward.
    program_.window().runCommand(UI::commandNumber(UI::Command::FindStation));
    QApplication::processEvents();
    EXPECT_EQ(program_.window().findChildren<UI::FindStationDialog*>().size(), 1);

    // Enter on the hit plays it under its name and home page (until the
    // station's own headers tell others), and the directory hears of it once.
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Return);
    MetaManager& meta = MetaManager::instance();
    EXPECT_EQ(UI::toQString(meta.stationTitle()), QStringLiteral("Kestrova Test Station"));
    EXPECT_EQ(UI::toQString(meta.stationUrl()), QStringLiteral("https://kestrova-test.invalid/"));
    ASSERT_TRUE(program_.waitForState(Player::StatePlaying));
    EXPECT_EQ(UI::toQString(meta.currentSource()).toStdString(), address);
    KestrovaCore& core = program_.core();
    ASSERT_TRUE(waitUntil([&] { return core.directoryClicks().clicksSent() == 1; },
                          ProgramUnderTest::kPatienceMs));
    EXPECT_EQ(fake_.clicks(kTestStationUuid), 1);
    program_.window().runCommand(UI::commandNumber(UI::Command::Stop));
    ASSERT_TRUE(program_.waitForState(Player::StateStopped));
    EXPECT_EQ(fake_.clicks(kTestStationUuid), 1);
}

TEST_F(FindStationDialogTest, AddsAHitToTheFavoritesWithBothItsAddresses) {
    BRING_UP();
    UI::FindStationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    searchFor(*dialog, QStringLiteral("kestrova"));
    ASSERT_EQ(finished(*dialog), QStringLiteral("2 stations found."));
    auto* results = child<QTreeWidget>(*dialog, "resultList");
    ASSERT_EQ(results->topLevelItemCount(), 2);
    results->setCurrentItem(results->topLevelItem(1));
    EXPECT_FALSE(child<UI::LinkLabel>(*dialog, "homepageLink")->isVisible());

    // The Add dialog offers the hit; OK as it stands.
    bool offered = false;
    QTimer::singleShot(0, [&offered] {
        auto* add = qobject_cast<UI::AddFavoriteDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(add, nullptr) << "no Add dialog";
        offered =
            add->findChild<QLineEdit*>(QStringLiteral("titleField"))->text() == kUnicodeName &&
            add->findChild<QLineEdit*>(QStringLiteral("sourceField"))->text() ==
                QStringLiteral("http://fjallradio.invalid:8000/kestrova");
        add->accept();
    });
    child<QPushButton>(*dialog, "addFavoriteButton")->click();
    EXPECT_TRUE(offered);

    const auto expectFavorite = [](const StationTree& favorites) {
        ASSERT_EQ(favorites.root().children.size(), 1u);
        const StationNode& added = *favorites.root().children.front();
        EXPECT_EQ(UI::toQString(added.title), kUnicodeName);
        EXPECT_TRUE(added.url.isEmpty());
        ASSERT_EQ(added.sources.size(), 2u);
        EXPECT_EQ(UI::toQString(added.sources[0]),
                  QStringLiteral("http://fjallradio.invalid:8000/kestrova"));
        EXPECT_EQ(UI::toQString(added.sources[1]),
                  QStringLiteral("http://fjallradio.invalid/kestrova.pls"));
    };
    StationTree& favorites = program_.core().favorites();
    expectFavorite(favorites);
    EXPECT_EQ(UI::toQString(favorites.root().children.front()->directoryUuid),
              QStringLiteral("d4c3b2a1-9f8e-4d7c-b6a5-948372615001"));
    // Saved: the file read back holds it.
    ASSERT_TRUE(favorites.load(EString()));
    expectFavorite(favorites);
}

TEST_F(FindStationDialogTest, ASilentMirrorHoldsUpNeitherTypingNorClosing) {
    // Far longer than the test waits: only a cancel ends these requests.
    BRING_UP(600);
    fake_.override("/xml/stations/search", TestSupport::Reply::hold());
    UI::FindStationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The filters' lists first, so that the fake (which serves one
    // connection at a time) is free for the searches.
    ASSERT_TRUE(waitUntil([&] { return child<QComboBox>(*dialog, "tagFilter")->count() == 2; },
                          ProgramUnderTest::kPatienceMs));

    searchFor(*dialog, QStringLiteral("kestrova"));
    ASSERT_TRUE(waitUntil([&] { return searchRequests() == 1; }, ProgramUnderTest::kPatienceMs));
    EXPECT_TRUE(dialog->isSearching());
    EXPECT_EQ(status(*dialog), QStringLiteral("Searching..."));
    EXPECT_TRUE(child<QProgressBar>(*dialog, "searchProgress")->isVisible());

    // Typing again: the fake takes the new search only once the held one
    // has let go of it.
    QTest::keyClicks(child<QLineEdit>(*dialog, "nameField"), QStringLiteral(" radio"));
    ASSERT_TRUE(waitUntil([&] { return searchRequests() == 2; }, ProgramUnderTest::kPatienceMs));
    EXPECT_NE(fake_.targets().back().find("name=kestrova%20radio"), std::string::npos);
    EXPECT_TRUE(dialog->isSearching());

    // Closing: the dialog goes, and the fake is free again.
    const QPointer<UI::FindStationDialog> closing(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Outside an event loop of its own, deleteLater waits for this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        },
        ProgramUnderTest::kPatienceMs));
    std::atomic<bool> answered{false};
    std::thread asking([&] {
        Directory::Client client(Directory::Settings::read(program_.core().sharedSettings()), {});
        std::string body;
        answered = client.fetch("/xml/tags", body);
    });
    const bool done = waitUntil([&] { return answered.load(); }, ProgramUnderTest::kPatienceMs);
    asking.join();
    EXPECT_TRUE(done);

    // The program closes too while a search waits.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    const std::size_t before = searchRequests();
    searchFor(*dialog, QStringLiteral("kestrova"));
    ASSERT_TRUE(
        waitUntil([&] { return searchRequests() == before + 1; }, ProgramUnderTest::kPatienceMs));
    program_.shutDown();
}

TEST_F(FindStationDialogTest, TellsNoHitsApartFromAFailure) {
    BRING_UP();
    UI::FindStationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    searchFor(*dialog, QStringLiteral("nothing like it"));
    EXPECT_EQ(finished(*dialog), QStringLiteral("No stations found."));
    EXPECT_EQ(child<QTreeWidget>(*dialog, "resultList")->topLevelItemCount(), 0);
    EXPECT_FALSE(child<QPushButton>(*dialog, "playButton")->isEnabled());

    fake_.override("/xml/stations/search",
                   TestSupport::Reply::send("HTTP/1.0 503 Service Unavailable\r\n"
                                            "Content-Length: 0\r\n\r\n"));
    searchFor(*dialog, QStringLiteral("kestrova"));
    const QString failed = finished(*dialog);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Search failed: "))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("HTTP 503 Service Unavailable")))
        << failed.toStdString();
    EXPECT_FALSE(child<QProgressBar>(*dialog, "searchProgress")->isVisible());
}

// Every text in German, and Alt with a letter reaches each control: the
// fields and the list through their labels, the buttons by their own.
TEST_F(FindStationDialogTest, SpeaksGermanAndEveryControlHasItsOwnAccessKey) {
    BRING_UP(10, "languages/lang.deutsch.xml");
    UI::FindStationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sender suchen"));
    EXPECT_EQ(status(*dialog),
              QStringLiteral("Geben Sie einen Namen, ein Schlagwort oder ein Land ein."));
    EXPECT_EQ(child<QLineEdit>(*dialog, "nameField")->placeholderText(),
              QStringLiteral("Teil des Sendernamens"));
    const QTreeWidgetItem* header = child<QTreeWidget>(*dialog, "resultList")->headerItem();
    EXPECT_EQ(row(*header), (QStringList{QStringLiteral("Name"), QStringLiteral("Codec"),
                                         QStringLiteral("Bitrate"), QStringLiteral("Land"),
                                         QStringLiteral("Stimmen")}));

    struct Labelled {
        const char* label;
        const char* control;
        const char* text;
    };
    const Labelled labelled[] = {
        {"nameLabel", "nameField", "&Name:"},
        {"tagLabel", "tagFilter", "&Schlagwort:"},
        {"countryLabel", "countryFilter", "&Land:"},
        {"resultsLabel", "resultList", "&Gefundene Sender:"},
    };
    std::set<QChar> keys;
    for (const Labelled& l : labelled) {
        auto* label = child<QLabel>(*dialog, l.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
        EXPECT_EQ(label->buddy(), dialog->findChild<QWidget*>(QLatin1String(l.control))) << l.label;
        EXPECT_TRUE(keys.insert(UiTests::accessKeyOf(label->text())).second) << l.label;
    }
    const std::pair<const char*, const char*> buttons[] = {
        {"playButton", "&Abspielen"}, {"addFavoriteButton", "Zu den &Favoriten"}};
    for (const auto& [name, text] : buttons) {
        auto* button = child<QPushButton>(*dialog, name);
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        EXPECT_TRUE(keys.insert(UiTests::accessKeyOf(button->text())).second) << name;
    }
    EXPECT_EQ(keys.count(QChar()), 0U);

    // The label's key moves the focus to the list.
    dialog->activateWindow();
    QTest::keyClick(dialog, Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return child<QTreeWidget>(*dialog, "resultList")->hasFocus(); }));

    searchFor(*dialog, QStringLiteral("nothing like it"));
    EXPECT_EQ(finished(*dialog), QStringLiteral("Keine Sender gefunden."));
    searchFor(*dialog, QStringLiteral("kestrova"));
    const QString found = finished(*dialog);
    EXPECT_TRUE(found.endsWith(QStringLiteral(" gefunden."))) << found.toStdString();
}

} // namespace
