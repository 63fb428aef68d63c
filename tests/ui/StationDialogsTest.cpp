// The Open URL, Add station to favorites and About dialogs on their own and
// through their commands on the whole program, with the messenger string's
// command.
#include "core/KestrovaCore.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "core/SettingDefaults.h"
#include "core/StationTree.h"
#include "player/StationSourceList.h"
#include "settings/SettingsKeys.h"
#include "tests/ui/MessageBoxDriver.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/ShippedLanguage.h"
#include "ui/AboutDialog.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/LinkLabel.h"
#include "ui/MenuCommands.h"
#include "ui/MessengerString.h"
#include "ui/OpenUrlDialog.h"
#include "ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Foundation::EString;
using UI::Command;
using UI::commandNumber;

// Runs `act` on the modal dialog of type T once it is open (call before the
// call that opens it and blocks).
template <typename T> void whenOpen(std::function<void(T&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no dialog open";
        act(*dialog);
    });
}

template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void setClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// ---------------------------------------------------------------------------
// Open URL

TEST(OpenUrlOffer, OnlyLowerCaseStreamSchemesAreOfferedTrimmedOfLineSpace) {
    struct Case {
        const char* clipboard;
        const char* offered;
    };
    const Case cases[] = {
        {"  mms://host/x\n", "mms://host/x"},
        {"\t\r\nhttp://host/a.pls \r\n", "http://host/a.pls"},
        {"https://host/live", "https://host/live"},
        {"rtsp://host/s", "rtsp://host/s"},
        {"MMS://host/x", ""},
        {"Http://host/x", ""},
        {"ftp://host/x", ""},
        {"see http://host/x", ""},
        {"", ""},
        // Only spaces, tabs and line breaks are trimmed.
        {"\fhttp://host/x", ""},
        {"http://host/x\v", "http://host/x\v"},
        // Inner spaces stay.
        {" http://host/a b ", "http://host/a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UI::offeredAddress(QString::fromLatin1(c.clipboard)),
                  QString::fromLatin1(c.offered))
            << c.clipboard;
    }
}

TEST(OpenUrlDialog, TypedTextIsAnAddressWithAKnownSchemeAndAHost) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath(QStringLiteral("saved.pls")).toStdString();
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    const std::string fileAddress = "file://" + file;
    const std::string missing = folder.filePath(QStringLiteral("gone.mp3")).toStdString();
    struct Case {
        const char* typed;
        const char* address; // empty: not an address
    };
    const Case cases[] = {
        // A file on disk, as a path or a file:// address; not one that is gone.
        {file.c_str(), file.c_str()},
        {fileAddress.c_str(), file.c_str()},
        {missing.c_str(), ""},
        // A bare host name: the web.
        {"radio.example.org/live", "http://radio.example.org/live"},
        {"radio.example:8000", "http://radio.example:8000"},
        {"radio", ""},
        {"http://host/x", "http://host/x"},
        {" \thttps://host:8000/live \r\n", "https://host:8000/live"},
        {"mms://host", "mms://host"},
        {"rtsp://host/a b", "rtsp://host/a b"},
        // Typed, the scheme's case does not matter.
        {"HTTP://Host/X", "HTTP://Host/X"},
        {"hello world", ""},
        {"www.example.com radio", ""},
        {"ftp://host/x", ""},
        {"http://", ""},
        {"http:///x", ""},
        {"http:// host", ""},
        {"http:/host", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UI::typedAddress(QString::fromUtf8(c.typed)), QString::fromUtf8(c.address))
            << c.typed;
    }
}

// What the dialog hands the main window on Open, if anything.
std::optional<QString> runOpenUrl(const std::function<void(UI::OpenUrlDialog&)>& act,
                                  const Foundation::EConfig& language = defaultLanguage()) {
    std::optional<QString> played;
    whenOpen<UI::OpenUrlDialog>(act);
    UI::openUrl(nullptr, language, [&played](const QString& text) { played = text; });
    return played;
}

TEST(OpenUrlDialog, StartsWithTheClipboardsAddressOnlyAndEnterPlaysTheField) {
    struct Case {
        const char* clipboard;
        const char* offered;
        const char* typed; // appended to the field before Enter
        const char* played;
    };
    const Case cases[] = {
        {"  mms://host/x\n", "mms://host/x", "", "mms://host/x"},
        {"MMS://host/x", "", "http://typed/y", "http://typed/y"},
        // Sample text on the clipboard is never offered.
        {"hello world", "", "http://typed/z", "http://typed/z"},
        {"", "", " rtsp://typed/w ", "rtsp://typed/w"},
    };
    for (const Case& c : cases) {
        setClipboard(QString::fromLatin1(c.clipboard));
        const std::optional<QString> played = runOpenUrl([&c](UI::OpenUrlDialog& dialog) {
            QLineEdit* field = child<QLineEdit>(dialog, "addressField");
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(), QString::fromLatin1(c.offered));
            auto* open = child<QPushButton>(dialog, "openButton");
            // Nothing to open yet: Open waits for text.
            EXPECT_EQ(open->isEnabled(), !field->text().isEmpty());
            field->setFocus();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            EXPECT_TRUE(open->isEnabled());
            QTest::keyClick(field, Qt::Key_Return);
        });
        EXPECT_EQ(played, QString::fromLatin1(c.played)) << c.clipboard;
    }
}

TEST(OpenUrlDialog, SaysWhatToTypeAndOpenIsTheDefaultButton) {
    setClipboard(QString());
    const std::optional<QString> played = runOpenUrl([](UI::OpenUrlDialog& dialog) {
        auto* prompt = child<QLabel>(dialog, "addressPrompt");
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->text().contains(QStringLiteral("http://")))
            << prompt->text().toStdString();
        EXPECT_EQ(prompt->buddy(), child<QLineEdit>(dialog, "addressField"));
        auto* open = child<QPushButton>(dialog, "openButton");
        EXPECT_TRUE(open->isDefault());
        EXPECT_EQ(open->text(), QStringLiteral("&Open"));
        EXPECT_FALSE(open->isEnabled());
        // Enter on the empty field neither plays nor closes.
        QTest::keyClick(child<QLineEdit>(dialog, "addressField"), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        child<QLineEdit>(dialog, "addressField")->setText(QStringLiteral("http://host/clicked"));
        open->click();
    });
    EXPECT_EQ(played, QStringLiteral("http://host/clicked"));
}

TEST(OpenUrlDialog, TextThatIsNoAddressIsExplainedInTheLanguageAndNotPlayed) {
    const Foundation::EConfig german = UiTests::shippedLanguage("lang.deutsch.xml");
    struct Case {
        const Foundation::EConfig& language;
        const char* typed;
        QString caption;
        QString message;
    };
    const QString longText(200, QLatin1Char('x'));
    const Case cases[] = {
        {defaultLanguage(), "hello world", QStringLiteral("Open URL"),
         QStringLiteral("\"hello world\" is not an address.\r\nType an address that begins "
                        "with http://, https://, mms:// or rtsp://.")},
        {german, "radio eins", QStringLiteral("Adresse öffnen"),
         QStringLiteral("„radio eins“ ist keine Adresse.\r\nBitte geben Sie eine Adresse "
                        "ein, die mit http://, https://, mms:// oder rtsp:// beginnt.")},
        // A long text is cut in the message.
        {defaultLanguage(), "", QStringLiteral("Open URL"),
         QStringLiteral("\"") + longText.left(80) +
             QStringLiteral(
                 "...\" is not an address.\r\n"
                 "Type an address that begins with http://, https://, mms:// or rtsp://.")},
    };
    for (const Case& c : cases) {
        setClipboard(QString());
        const QString typed = *c.typed != 0 ? QString::fromLatin1(c.typed) : longText;
        const std::optional<QString> played = runOpenUrl(
            [&c, &typed](UI::OpenUrlDialog& dialog) {
                QLineEdit* field = child<QLineEdit>(dialog, "addressField");
                field->setText(typed);
                const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
                QTest::keyClick(field, Qt::Key_Return);
                EXPECT_TRUE(seen->answered);
                EXPECT_EQ(seen->caption, c.caption);
                EXPECT_EQ(seen->text, c.message);
                UiTests::disarm(seen);
                // Still open, the text kept and selected for retyping.
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(field->selectedText(), typed);
                child<QPushButton>(dialog, "cancelButton")->click();
            },
            c.language);
        EXPECT_FALSE(played.has_value()) << c.typed;
    }
}

TEST(OpenUrlDialog, CancelPlaysNothing) {
    setClipboard(QStringLiteral("http://host/offered"));
    const std::optional<QString> played = runOpenUrl([](UI::OpenUrlDialog& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "addressField")->text(),
                  QStringLiteral("http://host/offered"));
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    EXPECT_FALSE(played.has_value());
}

// ---------------------------------------------------------------------------
// Add station to favorites

class AddFavoriteDialogTest : public ::testing::Test {
protected:
    // Runs the dialog on `record` with `act` done once it is open.
    bool run(const std::function<void(UI::AddFavoriteDialog&)>& act) {
        whenOpen<UI::AddFavoriteDialog>(act);
        return UI::editFavorite(record, defaultLanguage(), nullptr);
    }

    static void fill(UI::AddFavoriteDialog& dialog, const QString& title, const QString& website,
                     const QString& source) {
        child<QLineEdit>(dialog, "titleField")->setText(title);
        child<QLineEdit>(dialog, "websiteField")->setText(website);
        child<QLineEdit>(dialog, "sourceField")->setText(source);
    }

    UI::AddFavoriteRecord record{
        u"Station", u"http://station.example/", {u"http://host/one", u"http://host/two"}};
};

TEST_F(AddFavoriteDialogTest, ShowsTheRecordWithItsFirstSource) {
    const bool added = run([](UI::AddFavoriteDialog& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "titleField")->text(), QStringLiteral("Station"));
        EXPECT_EQ(child<QLineEdit>(dialog, "websiteField")->text(),
                  QStringLiteral("http://station.example/"));
        EXPECT_EQ(child<QLineEdit>(dialog, "sourceField")->text(),
                  QStringLiteral("http://host/one"));
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    EXPECT_FALSE(added);
    // Cancelled: the record is as it was.
    EXPECT_EQ(record.sources.size(), 2U);
    EXPECT_EQ(UI::toQString(record.title), QStringLiteral("Station"));
}

TEST_F(AddFavoriteDialogTest, BlankTitleOrSourceIsRefusedAndTheDialogStaysOpen) {
    struct Case {
        const char* title;
        const char* source;
    };
    const Case cases[] = {{"", "http://host/x"}, {"Named", ""}, {"", ""}};
    for (const Case& c : cases) {
        const bool added = run([&c](UI::AddFavoriteDialog& dialog) {
            fill(dialog, QString::fromLatin1(c.title), QStringLiteral("http://w/"),
                 QString::fromLatin1(c.source));
            const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
            child<QPushButton>(dialog, "okButton")->click();
            EXPECT_TRUE(seen->answered);
            EXPECT_EQ(seen->caption, QStringLiteral("Kestrova Radio: Warning"));
            EXPECT_EQ(seen->text,
                      QStringLiteral("The fields Title and Source must not be left blank."));
            UiTests::disarm(seen);
            EXPECT_TRUE(dialog.isVisible());
            child<QPushButton>(dialog, "cancelButton")->click();
        });
        EXPECT_FALSE(added) << c.title << "|" << c.source;
    }
    EXPECT_EQ(UI::toQString(record.title), QStringLiteral("Station"));
}

TEST_F(AddFavoriteDialogTest, OkKeepsTheTextsAsTypedWithOneSource) {
    const bool added = run([](UI::AddFavoriteDialog& dialog) {
        // An empty web address is allowed; the source keeps its spaces.
        fill(dialog, QStringLiteral(" Late Night "), QString(),
             QStringLiteral("http://host/late  "));
        child<QPushButton>(dialog, "okButton")->click();
    });
    ASSERT_TRUE(added);
    EXPECT_EQ(UI::toQString(record.title), QStringLiteral(" Late Night "));
    EXPECT_TRUE(record.url.isEmpty());
    ASSERT_EQ(record.sources.size(), 1U);
    EXPECT_EQ(UI::toQString(record.sources.front()), QStringLiteral("http://host/late  "));
}

TEST_F(AddFavoriteDialogTest, FieldsGiveBackAtMost512Characters) {
    const QString longTitle(600, QLatin1Char('t'));
    const bool added = run([&longTitle](UI::AddFavoriteDialog& dialog) {
        fill(dialog, longTitle, QString(), QStringLiteral("http://host/x"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    ASSERT_TRUE(added);
    EXPECT_EQ(UI::toQString(record.title), longTitle.left(512));
}

// ---------------------------------------------------------------------------
// About

TEST(AboutDialog, ShowsTheBannerALinkedHomePageAndOneOfThirteenQuotations) {
    const QStringList quotations = UI::aboutQuotations(defaultLanguage());
    ASSERT_EQ(quotations.size(), 13);
    EXPECT_EQ(QSet<QString>(quotations.begin(), quotations.end()).size(), 13);

    UI::AboutDialog dialog(nullptr, QStringLiteral("https://directory.example/"),
                           defaultLanguage());
    const QString credits = child<QLabel>(dialog, "creditsText")->text();
    EXPECT_TRUE(
        credits.startsWith(QString::fromUtf16(KestrovaCore::kProductBanner) + QLatin1Char('\n')))
        << credits.toStdString();
    EXPECT_GT(credits.size(), QString::fromUtf16(KestrovaCore::kProductBanner).size() + 1);
    EXPECT_TRUE(quotations.contains(child<QLabel>(dialog, "quotationText")->text()));

    // Both links open their own text.
    for (const char* name : {"websiteLink", "directoryLink"}) {
        auto* link = child<UI::LinkLabel>(dialog, name);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->address().isEmpty()) << name;
        EXPECT_EQ(link->target(), link->text()) << name;
    }
    EXPECT_EQ(child<UI::LinkLabel>(dialog, "websiteLink")->text(),
              QString::fromUtf16(Web::HomePage));
    EXPECT_EQ(child<UI::LinkLabel>(dialog, "directoryLink")->text(),
              QStringLiteral("https://directory.example/"));
    EXPECT_FALSE(child<QLabel>(dialog, "programPicture")->pixmap().isNull());
}

TEST(AboutDialog, TheQuotationChangesWithTheTime) {
    QSet<int> seen;
    for (std::int64_t second = 1'800'000'000; second < 1'800'000'000 + 60; ++second) {
        const int number = UI::quotationNumber(second);
        EXPECT_GE(number, 0);
        EXPECT_LT(number, 13);
        seen.insert(number);
    }
    EXPECT_GT(seen.size(), 6);
}

// ---------------------------------------------------------------------------
// The dialogs in German

QString labelFor(QWidget& dialog, const char* field) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy() == dialog.findChild<QWidget*>(QLatin1String(field))) {
            return label->text();
        }
    }
    return {};
}

TEST(DialogTexts, EveryDialogSpeaksTheChosenLanguage) {
    const Foundation::EConfig german = UiTests::shippedLanguage("lang.deutsch.xml");
    setClipboard(QString());

    UI::OpenUrlDialog openUrl(
        german, [](const QString&) {}, nullptr);
    EXPECT_EQ(openUrl.windowTitle(), QStringLiteral("Adresse öffnen"));
    EXPECT_TRUE(
        labelFor(openUrl, "addressField").startsWith(QStringLiteral("&Adresse eines Senders")));
    EXPECT_EQ(child<QPushButton>(openUrl, "openButton")->text(), QStringLiteral("Ö&ffnen"));
    EXPECT_EQ(child<QPushButton>(openUrl, "cancelButton")->text(), QStringLiteral("Abbrechen"));

    UI::AddFavoriteRecord record{u"Station", u"", {u"http://host/one"}};
    UI::AddFavoriteDialog addFavorite(record, german, nullptr);
    EXPECT_EQ(addFavorite.windowTitle(), QStringLiteral("Sender zu den Favoriten hinzufügen"));
    EXPECT_EQ(labelFor(addFavorite, "titleField"), QStringLiteral("&Titel"));
    EXPECT_EQ(labelFor(addFavorite, "websiteField"), QStringLiteral("&Webseite"));
    EXPECT_EQ(labelFor(addFavorite, "sourceField"), QStringLiteral("&Quelle"));
    EXPECT_EQ(child<QLineEdit>(addFavorite, "sourceField")->accessibleName(),
              QStringLiteral("Quelle"));
    EXPECT_EQ(child<QPushButton>(addFavorite, "cancelButton")->text(), QStringLiteral("Abbrechen"));
    child<QLineEdit>(addFavorite, "titleField")->clear();
    const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
    child<QPushButton>(addFavorite, "okButton")->click();
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(seen->caption, QStringLiteral("Kestrova Radio: Warnung"));
    EXPECT_EQ(seen->text, QStringLiteral("Die Felder Titel und Quelle dürfen nicht leer bleiben."));
    UiTests::disarm(seen);

    UI::AboutDialog about(nullptr, QStringLiteral("https://directory.example/"), german);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Über Kestrova Radio"));
    EXPECT_TRUE(child<QLabel>(about, "creditsText")
                    ->text()
                    .endsWith(QStringLiteral(
                        "\nGemacht vom Team von Kestrova Radio für alle, die zuhören.")));
    const QStringList quotations = UI::aboutQuotations(german);
    ASSERT_EQ(quotations.size(), 13);
    EXPECT_EQ(QSet<QString>(quotations.begin(), quotations.end()).size(), 13);
    EXPECT_EQ(quotations.front(),
              QStringLiteral("„Rauschen ist nur das Universum, das vor sich hin summt.“"));
    EXPECT_TRUE(quotations.contains(child<QLabel>(about, "quotationText")->text()));
    EXPECT_EQ(child<UI::LinkLabel>(about, "directoryLink")->accessibleDescription(),
              QStringLiteral("Senderverzeichnis"));
}

// ---------------------------------------------------------------------------
// The commands on the whole program

class StationDialogsProgramTest : public ::testing::Test {
protected:
    QString currentSource() { return UI::toQString(program.core().sourceList().getCurrent()); }
    void run(Command command) { program.window().runCommand(commandNumber(command)); }

    // The bar's Favorites menu as it is now.
    QStringList favoritesMenu() {
        for (const QAction* top : program.window().menuBar()->actions()) {
            if (top->menu() != nullptr &&
                top->menu()->objectName() == QLatin1String("favoritesMenu")) {
                emit top->menu()->aboutToShow(); // made as it opens
                QStringList texts;
                for (const QAction* item : top->menu()->actions()) {
                    texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
                }
                return texts;
            }
        }
        ADD_FAILURE() << "no favorites menu";
        return {};
    }

    UiTests::ProgramUnderTest program;
};

TEST_F(StationDialogsProgramTest, OpenUrlPlaysTheOfferedAddressAndNoOtherText) {
    PROGRAM_UP(program);
    const std::string url = program.startStation("/open.mp3");
    ASSERT_FALSE(url.empty());

    // Nothing offered: a text that is no address is answered, not played.
    setClipboard(QStringLiteral("not an address"));
    whenOpen<UI::OpenUrlDialog>([](UI::OpenUrlDialog& dialog) {
        QLineEdit* field = child<QLineEdit>(dialog, "addressField");
        EXPECT_TRUE(field->text().isEmpty());
        QTest::keyClicks(field, QStringLiteral("hello world"));
        const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(seen->answered);
        UiTests::disarm(seen);
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    run(Command::OpenUrl);
    QApplication::processEvents();
    EXPECT_TRUE(program.core().sourceList().isEmpty());
    EXPECT_EQ(program.player().getState(), Player::StateStopped);

    // Cancel plays nothing either, even with an address offered.
    setClipboard(QString::fromStdString("  " + url + "\r\n"));
    whenOpen<UI::OpenUrlDialog>(
        [](UI::OpenUrlDialog& dialog) { child<QPushButton>(dialog, "cancelButton")->click(); });
    run(Command::OpenUrl);
    QApplication::processEvents();
    EXPECT_TRUE(program.core().sourceList().isEmpty());

    whenOpen<UI::OpenUrlDialog>([](UI::OpenUrlDialog& dialog) {
        QTest::keyClick(child<QLineEdit>(dialog, "addressField"), Qt::Key_Return);
    });
    run(Command::OpenUrl);
    EXPECT_EQ(currentSource(), QString::fromStdString(url));
    EXPECT_TRUE(program.waitForState(Player::StatePlaying));
    run(Command::Stop);
    EXPECT_TRUE(program.waitForState(Player::StateStopped));
}

TEST_F(StationDialogsProgramTest, AddedFavoriteIsStoredSavedAndInTheMenu) {
    PROGRAM_UP(program, [](Foundation::EConfig& settings) {
        settings.setString(Keys::IRCString, u"%title% at %url% via %source%");
    });
    MetaManager::instance().setStation(u"http://127.0.0.1:9/late", u"Late Night",
                                       u"http://late.example/");

    run(Command::CopyMessengerString);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Late Night at http://late.example/ via http://127.0.0.1:9/late"));

    whenOpen<UI::AddFavoriteDialog>([](UI::AddFavoriteDialog& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "titleField")->text(), QStringLiteral("Late Night"));
        EXPECT_EQ(child<QLineEdit>(dialog, "websiteField")->text(),
                  QStringLiteral("http://late.example/"));
        EXPECT_EQ(child<QLineEdit>(dialog, "sourceField")->text(),
                  QStringLiteral("http://127.0.0.1:9/late"));
        child<QLineEdit>(dialog, "titleField")->setText(QStringLiteral("Night & Day"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    run(Command::AddFavorite);
    QApplication::processEvents();

    const StationTree& favorites = program.core().favorites();
    ASSERT_EQ(favorites.root().children.size(), 1U);
    const StationNode& added = *favorites.root().children.front();
    EXPECT_EQ(UI::toQString(added.title), QStringLiteral("Night & Day"));
    EXPECT_EQ(UI::toQString(added.url), QStringLiteral("http://late.example/"));
    ASSERT_EQ(added.sources.size(), 1U);
    EXPECT_EQ(UI::toQString(added.sources.front()), QStringLiteral("http://127.0.0.1:9/late"));
    EXPECT_FALSE(favorites.isModified());
    QFile file(QString::fromStdString((program.folder() / "favorites.xml").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("Night &amp; Day")) << saved.toStdString();
    EXPECT_EQ(favoritesMenu().mid(3), QStringList{QStringLiteral("Night && Day")});

    // Cancelled, nothing is added.
    whenOpen<UI::AddFavoriteDialog>(
        [](UI::AddFavoriteDialog& dialog) { child<QPushButton>(dialog, "cancelButton")->click(); });
    run(Command::AddFavorite);
    EXPECT_EQ(favorites.root().children.size(), 1U);

    // The About box opens from its command and closes with OK.
    bool aboutSeen = false;
    whenOpen<UI::AboutDialog>([&aboutSeen](UI::AboutDialog& dialog) {
        aboutSeen = UI::aboutQuotations(KestrovaCore::instance().language())
                        .contains(child<QLabel>(dialog, "quotationText")->text());
        child<QPushButton>(dialog, "okButton")->click();
    });
    run(Command::About);
    EXPECT_TRUE(aboutSeen);
}

} // namespace
