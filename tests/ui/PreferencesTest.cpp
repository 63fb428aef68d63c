// The preferences sheet: its field conversions, its pages driven through
// their widgets against a settings store of the test's own, and the menu
// command on the real program switching the language.
#include "audio/DspPlugin.h"
#include "audio/DspPluginHost.h"
#include "core/KestrovaCore.h"
#include "core/LanguageDefaults.h"
#include "core/SettingDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "tests/support/PrivatePulse.h"
#include "tests/ui/MessageBoxDriver.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/MenuCommands.h"
#include "ui/PlayerController.h"
#include "ui/PreferencesPages.h"
#include "ui/PreferencesSheet.h"
#include "ui/QtText.h"
#include "ui/UiCore.h"
#include "ui/WindowEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

using Foundation::EConfig;
using Foundation::EString;

// ---------------------------------------------------------------------------
// Field values

TEST(PreferenceValues, BitRatesSnapAtTheirBoundsNotToTheNearestRate) {
    struct Case {
        std::uint32_t typed;
        std::int32_t stored;
    };
    const Case cases[] = {
        {0, 32},    {36, 32},   {37, 40},           {44, 40},   {45, 48},   {48, 48},   {49, 56},
        {60, 56},   {61, 64},   {64, 64},           {65, 80},   {72, 80},   {73, 96},   {100, 96},
        {104, 96},  {105, 112}, {120, 112},         {121, 128}, {128, 128}, {144, 128}, {145, 160},
        {176, 160}, {177, 192}, {208, 192},         {209, 224}, {240, 224}, {241, 256}, {288, 256},
        {289, 320}, {290, 320}, {4000000000U, 320},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(UI::snapBitrate(each.typed), each.stored) << each.typed;
    }
}

TEST(PreferenceValues, NumberFieldsReadDigitsOnly) {
    struct Case {
        const char* text;
        std::int32_t asSigned;
        std::uint32_t asUnsigned;
    };
    const Case cases[] = {
        {"42", 42, 42}, {" 42 ", 42, 42}, {"-7", -7, 0}, {"", 0, 0},
        {"abc", 0, 0},  {"12ab", 0, 0},   {"0", 0, 0},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(UI::signedFieldValue(QLatin1String(each.text)), each.asSigned) << each.text;
        EXPECT_EQ(UI::unsignedFieldValue(QLatin1String(each.text)), each.asUnsigned) << each.text;
    }
}

TEST(PreferenceValues, DeviceSelectionsAsText) {
    EXPECT_EQ(UI::deviceSelectionText({}), QStringLiteral("()"));
    EXPECT_EQ(UI::deviceSelectionText({3, 1}), QStringLiteral("(1,3)"));
    struct Case {
        const char* text;
        QList<int> numbers;
    };
    const Case cases[] = {
        {"()", {}}, {"(1,3)", {1, 3}}, {"( 2 , 4 )", {2, 4}}, {"1 2", {1, 2}}, {"(x,2)", {0, 2}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(UI::deviceSelectionNumbers(QLatin1String(each.text)), each.numbers) << each.text;
    }
}

// ---------------------------------------------------------------------------
// The sheet over a store of the test's own

// Counts the SettingsApplied events its target receives.
class AppliedCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == static_cast<QEvent::Type>(UI::WindowEventId::SettingsApplied)) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs `drive` on the next modal dialog of type T once it is in front.
template <typename T> void driveNextModal(std::function<void(T*)> drive) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, drive = std::move(drive)] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            drive(dialog);
        }
    });
    timer->start();
}

class PreferencesSheetTest : public ::testing::Test {
protected:
    PreferencesSheetTest() {
        registerSettingDefaults(store, u"/tmp/recorded");
        registerLanguageDefaults(language);
        owner.installEventFilter(&counter);
    }

    QDialog* open(const Player::OutputDeviceList& devices = {}) {
        return sheet.prepare(&owner, settings, language, devices);
    }
    template <typename T> T* control(const char* name) {
        T* found = sheet.dialog()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void type(const char* fieldName, const QString& text) {
        QLineEdit* field = control<QLineEdit>(fieldName);
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    // Posted events delivered first.
    int applied() {
        QCoreApplication::sendPostedEvents(&owner);
        return counter.count;
    }
    void clickRow(QListWidget* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    EConfig store;
    std::recursive_mutex lock;
    SharedSettings settings{store, lock};
    EConfig language;
    QWidget owner;
    AppliedCounter counter;
    UI::PreferencesSheet sheet;
};

TEST_F(PreferencesSheetTest, OpensOnGeneralWithApplyOff) {
    QDialog* dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kestrova Preferences"));
    auto* pages = control<QTabWidget>("preferencePages");
    ASSERT_NE(pages, nullptr);
    QStringList titles;
    for (int i = 0; i < pages->count(); ++i) {
        titles << pages->tabText(i);
    }
    EXPECT_EQ(titles, (QStringList{"&General", "&More", "&Recording", "&Encoding", "A&dvanced"}));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("generalPage"));
    EXPECT_FALSE(button("applyButton")->isEnabled());
    EXPECT_FALSE(sheet.isDirty());
    // The working copy holds every key with its type.
    EXPECT_EQ(sheet.workingSettings().entries(), store.entries());
}

TEST_F(PreferencesSheetTest, OpeningAgainWhileOpenKeepsTheOpenSheet) {
    QDialog* dialog = open();
    control<QCheckBox>("alwaysOnTopBox")->click();
    // Returns at once instead of running a second sheet.
    sheet.open(&owner, settings, language, {});
    EXPECT_EQ(sheet.dialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(sheet.isDirty());
}

TEST_F(PreferencesSheetTest, ControlsShowAndWriteTheirKeys) {
    store.setBool(Keys::StartHidden, true);
    store.setString(Keys::Proxy, u"proxy.local");
    store.setInt(Keys::ProxyPort, 3128);
    open();
    EXPECT_TRUE(control<QCheckBox>("startHiddenBox")->isChecked());
    EXPECT_EQ(control<QLineEdit>("proxyField")->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(control<QLineEdit>("proxyPortField")->text(), QStringLiteral("3128"));

    control<QCheckBox>("startHiddenBox")->click();
    type("proxyField", QStringLiteral("cache.lan"));
    type("proxyPortField", QStringLiteral("80x"));
    type("reconnectRetriesField", QStringLiteral("-2"));
    const EConfig& working = sheet.workingSettings();
    EXPECT_FALSE(working.getBool(Keys::StartHidden));
    EXPECT_EQ(working.getString(Keys::Proxy), EString(u"cache.lan"));
    EXPECT_EQ(working.getInt(Keys::ProxyPort), 0); // not a number
    EXPECT_EQ(working.getInt(Keys::ReconnectRetries), -2);
    EXPECT_TRUE(button("applyButton")->isEnabled());
    EXPECT_TRUE(sheet.isDirty());
    // Nothing reaches the store before Apply.
    EXPECT_TRUE(store.getBool(Keys::StartHidden));
    EXPECT_EQ(applied(), 0);
}

TEST_F(PreferencesSheetTest, BitRateStoresTheValidRateAndShowsWhatWasTyped) {
    open();
    struct Case {
        const char* typed;
        std::int32_t stored;
    };
    for (const Case& each : {Case{"100", 96}, Case{"290", 320}, Case{"0", 32}, Case{"x", 32}}) {
        type("lameBitrateField", QLatin1String(each.typed));
        EXPECT_EQ(sheet.workingSettings().getInt(Keys::RecLameBitrate), each.stored) << each.typed;
        EXPECT_EQ(control<QLineEdit>("lameBitrateField")->text(), QLatin1String(each.typed));
    }
}

TEST_F(PreferencesSheetTest, MaxBufferIsShownAndTypedInKilobytes) {
    store.setInt(Keys::RecMaxBuffer, 1000000);
    open();
    EXPECT_EQ(control<QLineEdit>("maxBufferField")->text(), QStringLiteral("976"));
    type("maxBufferField", QStringLiteral("0"));
    EXPECT_EQ(sheet.workingSettings().getInt(Keys::RecMaxBuffer), 0);
    type("maxBufferField", QStringLiteral("2048"));
    EXPECT_EQ(sheet.workingSettings().getInt(Keys::RecMaxBuffer), 2048 * 1024);
    // Read as an unsigned number: a sign makes it no number.
    type("maxBufferField", QStringLiteral("-5"));
    EXPECT_EQ(sheet.workingSettings().getInt(Keys::RecMaxBuffer), 0);
}

TEST_F(PreferencesSheetTest, ApplyCopiesOnceAndKeepsTheSheetOpen) {
    QDialog* dialog = open();
    control<QCheckBox>("alwaysOnTopBox")->click();
    button("applyButton")->click();
    EXPECT_EQ(applied(), 1);
    EXPECT_TRUE(store.getBool(Keys::AlwaysOnTop));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(button("applyButton")->isEnabled());
    // Nothing changed since: neither another apply nor OK copies again.
    sheet.applyPreferences();
    button("okButton")->click();
    EXPECT_EQ(applied(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PreferencesSheetTest, OkAppliesWhatChangedAfterAnApply) {
    open();
    control<QCheckBox>("alwaysOnTopBox")->click();
    button("applyButton")->click();
    type("maxHistoryLengthField", QStringLiteral("7"));
    button("okButton")->click();
    EXPECT_EQ(applied(), 2);
    EXPECT_EQ(store.getInt(Keys::MaxHistoryLength), 7);
}

// The store changes while the sheet is open: the volume by the media keys,
// the history by the player, the presets check time by the update check.
// Apply and OK write the keys changed on the sheet and nothing else.
TEST_F(PreferencesSheetTest, ApplyAndOkWriteOnlyTheKeysChangedOnTheSheet) {
    const EString historyTitle = u"Session/History/H00_Title";
    open();
    store.setInt(Keys::Volume, 31);
    store.setString(historyTitle, u"Outside FM");
    store.setInt(Keys::LastPresetsCheck, 12345);
    control<QCheckBox>("alwaysOnTopBox")->click();
    button("applyButton")->click();
    EXPECT_EQ(applied(), 1);
    EXPECT_TRUE(store.getBool(Keys::AlwaysOnTop));
    EXPECT_EQ(store.getInt(Keys::Volume), 31);
    EXPECT_EQ(store.getString(historyTitle), EString(u"Outside FM"));
    EXPECT_EQ(store.getInt(Keys::LastPresetsCheck), 12345);

    store.setInt(Keys::Volume, 47);
    store.setBool(Keys::AlwaysOnTop, false); // the menu's toggle, after the Apply
    type("maxHistoryLengthField", QStringLiteral("7"));
    button("okButton")->click();
    EXPECT_EQ(applied(), 2);
    EXPECT_EQ(store.getInt(Keys::MaxHistoryLength), 7);
    EXPECT_EQ(store.getInt(Keys::Volume), 47);
    EXPECT_FALSE(store.getBool(Keys::AlwaysOnTop));
    EXPECT_EQ(store.getString(historyTitle), EString(u"Outside FM"));
}

TEST_F(PreferencesSheetTest, AValueChangedBackIsNoChange) {
    store.setString(Keys::Editor, u"vi");
    open();
    auto* onTop = control<QCheckBox>("alwaysOnTopBox");
    onTop->click();
    EXPECT_TRUE(sheet.isDirty());
    EXPECT_TRUE(button("applyButton")->isEnabled());
    onTop->click();
    EXPECT_FALSE(sheet.isDirty());
    EXPECT_FALSE(button("applyButton")->isEnabled());

    type("editorField", QStringLiteral("kate"));
    EXPECT_TRUE(sheet.isDirty());
    type("editorField", QStringLiteral("vi"));
    EXPECT_FALSE(sheet.isDirty());
    EXPECT_FALSE(button("applyButton")->isEnabled());
    button("okButton")->click();
    EXPECT_EQ(applied(), 0);
}

TEST_F(PreferencesSheetTest, CancelDiscardsWhatChangedSinceTheLastApply) {
    store.setString(Keys::Editor, u"vi");
    store.setBool(Keys::DisablePopups, false);
    QDialog* dialog = open();
    control<QCheckBox>("disablePopupsBox")->click();
    button("applyButton")->click();
    type("editorField", QStringLiteral("kate"));
    control<QCheckBox>("balloonTooltipBox")->click();
    const bool balloons = store.getBool(Keys::BalloonTooltip);
    button("cancelButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(applied(), 1);
    EXPECT_EQ(store.getString(Keys::Editor), EString(u"vi"));
    EXPECT_EQ(store.getBool(Keys::BalloonTooltip), balloons);
    EXPECT_TRUE(store.getBool(Keys::DisablePopups));

    // The next opening starts from the store again.
    open();
    EXPECT_EQ(control<QLineEdit>("editorField")->text(), QStringLiteral("vi"));
    EXPECT_FALSE(sheet.isDirty());
}

// The player leaves some devices out of its list (here its number 3, a
// Bluetooth headset): the rows carry the player's own numbers.
TEST_F(PreferencesSheetTest, SoundCardsKeepThePlayersOrderAndStoreItsNumbers) {
    store.setString(Keys::PlayOnDevices, u"(4)");
    open({{1, u"Zeta card"}, {2, u"Alpha card"}, {4, u"HDMI"}});
    auto* list = control<QListWidget>("soundCardList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Zeta card"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Alpha card"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("HDMI"));
    EXPECT_TRUE(list->item(2)->isSelected());
    EXPECT_FALSE(list->item(1)->isSelected());

    struct Step {
        int row;
        const char16_t* stored;
    };
    for (const Step& step : {Step{2, u"()"}, Step{1, u"(2)"}, Step{2, u"(2,4)"},
                             Step{0, u"(1,2,4)"}, Step{1, u"(1,4)"}}) {
        clickRow(list, step.row);
        EXPECT_EQ(sheet.workingSettings().getString(Keys::PlayOnDevices), EString(step.stored))
            << "after row " << step.row;
    }
    EXPECT_TRUE(button("applyButton")->isEnabled());
}

TEST_F(PreferencesSheetTest, AStoredDeviceTheListLacksSelectsNothing) {
    for (const char16_t* stored : {u"(0,5)", u"(2)"}) {
        store.setString(Keys::PlayOnDevices, stored);
        open({{1, u"Only card"}, {3, u"Other card"}});
        auto* list = control<QListWidget>("soundCardList");
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->selectedItems().isEmpty()) << EString(stored).utf8();
        EXPECT_FALSE(sheet.isDirty());
    }
}

TEST_F(PreferencesSheetTest, ColourChooserStartsAtTheKeysColourAndCancelKeepsIt) {
    store.setColor(Keys::PeakColorC, 0x00336699); // red 0x99, green 0x66, blue 0x33
    open();
    QColor seen;
    driveNextModal<QColorDialog>([&seen](QColorDialog* chooser) {
        seen = chooser->currentColor();
        chooser->reject();
    });
    button("peakBackgroundButton")->click();
    EXPECT_EQ(seen, QColor(0x99, 0x66, 0x33));
    EXPECT_FALSE(sheet.isDirty());

    driveNextModal<QColorDialog>([](QColorDialog* chooser) {
        chooser->setCurrentColor(QColor(0x12, 0x34, 0x56));
        chooser->accept();
    });
    button("peakBackgroundButton")->click();
    EXPECT_EQ(sheet.workingSettings().getColor(Keys::PeakColorC), 0x00563412U);
    EXPECT_TRUE(sheet.isDirty());
}

TEST_F(PreferencesSheetTest, FolderChooserStartsAtTheFieldsFolderAndStoresTheChoice) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString start = scratch.filePath(QStringLiteral("start"));
    const QString chosen = scratch.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(start) && QDir().mkpath(chosen));
    store.setString(Keys::RecPath, UI::fromQString(start));
    open();

    QString title;
    QString startedAt;
    driveNextModal<QFileDialog>([&](QFileDialog* chooser) {
        title = chooser->windowTitle();
        startedAt = chooser->directory().absolutePath();
        chooser->reject();
    });
    button("recordingPathBrowse")->click();
    EXPECT_EQ(title, QStringLiteral("Please select a folder to store recorded streams in."));
    EXPECT_EQ(startedAt, start);
    // Cancelled: nothing changed.
    EXPECT_FALSE(sheet.isDirty());
    EXPECT_EQ(control<QLineEdit>("recordingPathField")->text(), start);

    driveNextModal<QFileDialog>([&](QFileDialog* chooser) {
        chooser->setDirectory(chosen);
        // What the chooser's own Choose button does.
        static_cast<QDialog*>(chooser)->accept();
    });
    button("recordingPathBrowse")->click();
    EXPECT_EQ(control<QLineEdit>("recordingPathField")->text(), chosen);
    EXPECT_EQ(sheet.workingSettings().getString(Keys::RecPath), UI::fromQString(chosen));
    EXPECT_TRUE(button("applyButton")->isEnabled());
}

TEST_F(PreferencesSheetTest, LanguageChooserStartsAtTheCurrentFile) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString current = scratch.filePath(QStringLiteral("lang.one.xml"));
    const QString other = scratch.filePath(QStringLiteral("lang.two.xml"));
    for (const QString& path : {current, other}) {
        std::ofstream(path.toStdString()) << "<Kestrova/>\n";
    }
    store.setString(Keys::LanguageFile, UI::fromQString(current));
    open();
    auto* pages = control<QTabWidget>("preferencePages");
    ASSERT_NE(pages, nullptr);
    pages->setCurrentIndex(1);

    QStringList startedWith;
    QStringList filters;
    driveNextModal<QFileDialog>([&](QFileDialog* chooser) {
        startedWith = chooser->selectedFiles();
        filters = chooser->nameFilters();
        chooser->selectFile(other);
        static_cast<QDialog*>(chooser)->accept();
    });
    button("languageFileBrowse")->click();
    EXPECT_EQ(startedWith, QStringList{current});
    EXPECT_EQ(filters, QStringList{"Language XML files (lang.*.xml)"});
    EXPECT_EQ(control<QLineEdit>("languageFileField")->text(), other);
    EXPECT_EQ(sheet.workingSettings().getString(Keys::LanguageFile), UI::fromQString(other));
}

// ---------------------------------------------------------------------------
// The sheet's texts in each shipped language

std::string shippedLanguage(const char* name) {
    return std::string(KESTROVA_SOURCE_DIR) + "/languages/" + name;
}

// A language text as a label shows it: line breaks as LF alone.
QString asShown(const EString& text) {
    return UI::toQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The Preferences texts that appear only once a chooser or message opens.
bool shownOnlyOnDemand(const QString& key) {
    static const QStringList keys = {
        "Preferences/Sheet/OpenFile",          "Preferences/More/IconFilter",
        "Preferences/More/LanguageFilter",     "Preferences/More/EditorFilter",
        "Preferences/Recording/FolderChooser", "Preferences/Plugins/NoSettings"};
    return keys.contains(key);
}

// Every text a widget of `root` shows or has spoken: titles, tab titles,
// button and label texts, accessible names.
QStringList shownTexts(QWidget& root) {
    QStringList texts;
    if (root.isWindow()) {
        texts << root.windowTitle();
    }
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (!widget->accessibleName().isEmpty()) {
            texts << widget->accessibleName();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << tabs->tabText(i);
            }
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int row = 0; row < list->count(); ++row) {
                texts << list->item(row)->text();
            }
        }
    }
    return texts;
}

TEST_F(PreferencesSheetTest, EveryPageShowsTheTextsOfTheLanguageLoaded) {
    ASSERT_TRUE(language.load(EString::fromUtf8(shippedLanguage("lang.deutsch.xml"))));
    // The audio module's own name for the system's default output is
    // shown in the language; a card's name from the system is not.
    QDialog* dialog = open({{1, u"Default"}, {2, u"HDMI"}});
    auto* pages = control<QTabWidget>("preferencePages");
    ASSERT_NE(pages, nullptr);
    QStringList shown = shownTexts(*dialog);
    int keys = 0;
    for (const LanguageText& row : languageDefaults()) {
        const QString key = QString::fromUtf16(row.key);
        if (!key.startsWith(QLatin1String("Preferences/"))) {
            continue;
        }
        ++keys;
        const QString english = asShown(row.text);
        const QString german = asShown(language.getString(row.key));
        if (!shownOnlyOnDemand(key)) {
            EXPECT_TRUE(shown.contains(german))
                << key.toStdString() << ": " << german.toStdString();
        }
        if (english != german) {
            EXPECT_FALSE(shown.contains(english))
                << key.toStdString() << " still English: " << english.toStdString();
        }
    }
    EXPECT_GT(keys, 60);
    // Each page on its own, as the user walks the tabs.
    const QStringList titles = {"A&llgemein", "&Weiteres", "Auf&nahme", "&Kodierung", "&Erweitert"};
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        EXPECT_EQ(pages->tabText(i), titles.value(i));
        EXPECT_EQ(pages->currentWidget()->accessibleName(), QString(titles.value(i)).remove('&'));
        EXPECT_FALSE(shownTexts(*pages->currentWidget()).isEmpty());
    }
    // The names screen readers speak follow too.
    EXPECT_EQ(control<QLineEdit>("proxyField")->accessibleName(), QStringLiteral("Proxy-Adresse"));
    EXPECT_EQ(button("applyButton")->accessibleName(), QStringLiteral("\u00DCbernehmen"));
    EXPECT_EQ(button("cancelButton")->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kestrova-Einstellungen"));
    auto* cards = control<QListWidget>("soundCardList");
    ASSERT_EQ(cards->count(), 2);
    EXPECT_EQ(cards->item(0)->text(), QStringLiteral("Standardger\u00E4t des Systems"));
    EXPECT_EQ(cards->item(1)->text(), QStringLiteral("HDMI"));
}

// Choosers opened from the sheet speak the language too.
TEST_F(PreferencesSheetTest, ChoosersTakeTheirTitlesFromTheLanguage) {
    ASSERT_TRUE(language.load(EString::fromUtf8(shippedLanguage("lang.deutsch.xml"))));
    open();
    struct Case {
        const char* browse;
        const char16_t* titleKey;
        const char16_t* filterKey; // null: a folder chooser
    };
    const Case cases[] = {
        {"languageFileBrowse", u"Preferences/Sheet/OpenFile", u"Preferences/More/LanguageFilter"},
        {"iconPathBrowse", u"Preferences/Sheet/OpenFile", u"Preferences/More/IconFilter"},
        {"recordingPathBrowse", u"Preferences/Recording/FolderChooser", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browse);
        QString title;
        QStringList filters;
        driveNextModal<QFileDialog>([&](QFileDialog* chooser) {
            title = chooser->windowTitle();
            filters = chooser->nameFilters();
            static_cast<QDialog*>(chooser)->reject();
        });
        button(c.browse)->click();
        EXPECT_EQ(title, asShown(language.getString(c.titleKey)));
        if (c.filterKey != nullptr) {
            EXPECT_EQ(filters, QStringList{asShown(language.getString(c.filterKey))});
        }
    }
    QString colourTitle;
    driveNextModal<QColorDialog>([&](QColorDialog* chooser) {
        colourTitle = chooser->windowTitle();
        chooser->reject();
    });
    button("peakTopButton")->click();
    EXPECT_EQ(colourTitle, QStringLiteral("Verlauf oben"));
}

// An owner standing in for the main window: on SettingsApplied it loads the
// language file the settings name, as the window's re-reading does.
class LanguageLoadingOwner : public QObject {
public:
    LanguageLoadingOwner(SharedSettings& settings, EConfig& language)
        : settings_(settings), language_(language) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == static_cast<QEvent::Type>(UI::WindowEventId::SettingsApplied)) {
            registerLanguageDefaults(language_);
            static_cast<void>(language_.load(settings_.getString(Keys::LanguageFile)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SharedSettings& settings_;
    EConfig& language_;
};

TEST_F(PreferencesSheetTest, ApplyingAnotherLanguageRetextsTheOpenSheet) {
    LanguageLoadingOwner loader(settings, language);
    owner.installEventFilter(&loader);
    QDialog* dialog = open();
    auto* pages = control<QTabWidget>("preferencePages");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("&General"));

    type("languageFileField", QString::fromStdString(shippedLanguage("lang.deutsch.xml")));
    button("applyButton")->click();
    // The owner's event, then the sheet's own queued re-texting.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pages->tabText(0), QStringLiteral("A&llgemein"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kestrova-Einstellungen"));
    EXPECT_EQ(control<QCheckBox>("startHiddenBox")->text(), QStringLiteral("Versteckt starten"));
    // What the user typed stays.
    EXPECT_EQ(control<QLineEdit>("languageFileField")->text(),
              QString::fromStdString(shippedLanguage("lang.deutsch.xml")));
}

// Alt and a letter reaches one tab in every language: the tabs and the
// sheet's buttons have letters of their own, and no control on a page takes
// one of theirs or another control's.
TEST_F(PreferencesSheetTest, TabsHaveTheirOwnAccessKeysInEveryLanguage) {
    for (const char* file : {"lang.english.xml", "lang.deutsch.xml"}) {
        SCOPED_TRACE(file);
        registerLanguageDefaults(language);
        ASSERT_TRUE(language.load(EString::fromUtf8(shippedLanguage(file))));
        open();
        auto* pages = control<QTabWidget>("preferencePages");
        ASSERT_NE(pages, nullptr);
        std::map<QKeySequence, QString> sheetKeys;
        QStringList everywhere;
        for (int i = 0; i < pages->count(); ++i) {
            everywhere << pages->tabText(i);
        }
        for (const char* name : {"okButton", "cancelButton", "applyButton"}) {
            everywhere << button(name)->text();
        }
        for (const QString& text : everywhere) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty()) {
                continue;
            }
            EXPECT_TRUE(sheetKeys.emplace(key, text).second)
                << text.toStdString() << " shares its key with " << sheetKeys[key].toStdString();
        }
        for (int i = 0; i < pages->count(); ++i) {
            EXPECT_FALSE(QKeySequence::mnemonic(pages->tabText(i)).isEmpty())
                << pages->tabText(i).toStdString();
            std::map<QKeySequence, QString> pageKeys = sheetKeys;
            for (const QString& text : shownTexts(*pages->widget(i))) {
                const QKeySequence key = QKeySequence::mnemonic(text);
                if (!key.isEmpty()) {
                    EXPECT_TRUE(pageKeys.emplace(key, text).second)
                        << text.toStdString() << " shares its key with "
                        << pageKeys[key].toStdString();
                }
            }
        }
    }
}

// "/" separates folders in the pattern shown for new settings and in the
// help's example; a pattern stored with "\" is shown and kept as it is (the
// recorder takes both).
TEST_F(PreferencesSheetTest, FilePatternSeparators) {
    open();
    EXPECT_EQ(control<QLineEdit>("filePatternField")->text(), QStringLiteral("%title%/%track%"));
    const QString help = control<QLabel>("filePatternHelpText")->text();
    EXPECT_TRUE(help.contains(QLatin1String("%title%/%track%"))) << help.toStdString();
    EXPECT_FALSE(help.contains(QLatin1Char('\\'))) << help.toStdString();

    store.setString(Keys::RecFilePattern, u"%title%\\%track%");
    open();
    EXPECT_EQ(control<QLineEdit>("filePatternField")->text(), QStringLiteral("%title%\\%track%"));
    EXPECT_FALSE(sheet.isDirty());
    button("okButton")->click();
    EXPECT_EQ(store.getString(Keys::RecFilePattern), EString(u"%title%\\%track%"));
}

// ---------------------------------------------------------------------------
// The menu command on the real program (a process of its own per test)

class PreferencesCommandTest : public ::testing::Test {
protected:
    // `prepare` may put files into the program folder first.
    [[nodiscard]] bool bringUp(const std::function<void()>& prepare = {}) {
        const bool up = program_.bringUp([&](EConfig& settings) {
            settings.setString(Keys::RecPath,
                               EString::fromUtf8((program_.folder() / "saved").string()));
            if (prepare) {
                prepare();
            }
        });
        if (up) {
            window_ = &program_.window();
        }
        return up;
    }

    // Outlives the program, which may hold a connection to it.
    TestSupport::PrivatePulse pulse_;
    UiTests::ProgramUnderTest program_;
    UI::MainWindow* window_ = nullptr;
};

// Sound cards named like a laptop's, on a sound server of the test's own: the
// player leaves the Bluetooth headset out of its list, so HDMI's place in the
// list is not its number. Chosen on the Advanced page, HDMI is played on.
TEST_F(PreferencesCommandTest, TheSoundCardChosenOnTheAdvancedPageIsTheOnePlayedOn) {
    using Sink = TestSupport::PrivatePulse::NullSink;
    ASSERT_TRUE(pulse_.start(std::vector<Sink>{{"kestrova_speakers", "Speakers"},
                                               {"kestrova_headset", "Bluetooth Headset"},
                                               {"kestrova_hdmi", "HDMI"}}))
        << pulse_.error();
    program_.useAudioDriver("pulseaudio");
    if (!bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    KestrovaCore& core = KestrovaCore::instance();
    int hdmi = 0;
    int hdmiRow = -1;
    const Player::OutputDeviceList devices = core.player().getDevices();
    for (std::size_t row = 0; row < devices.size(); ++row) {
        EXPECT_EQ(devices[row].name.find(u"Bluetooth"), EString::npos) << devices[row].name.utf8();
        if (devices[row].name.find(u"HDMI") != EString::npos) {
            hdmi = devices[row].number;
            hdmiRow = static_cast<int>(row);
        }
    }
    ASSERT_GT(hdmi, 0) << "the player lists no HDMI device";
    ASSERT_NE(hdmi, hdmiRow + 1) << "the list should leave a device out before HDMI";

    bool driven = false;
    QString problem;
    driveNextModal<QDialog>([&](QDialog* sheet) {
        driven = true;
        auto* list = sheet->findChild<QListWidget*>(QStringLiteral("soundCardList"));
        auto* ok = sheet->findChild<QPushButton*>(QStringLiteral("okButton"));
        if (sheet->objectName() != QLatin1String("preferencesSheet") || list == nullptr ||
            ok == nullptr || list->count() <= hdmiRow) {
            problem = QStringLiteral("not the sheet with its sound cards: ") + sheet->objectName();
            sheet->reject();
            return;
        }
        list->clearSelection();
        list->item(hdmiRow)->setSelected(true);
        ok->click();
    });
    window_->runCommand(UI::commandNumber(UI::Command::Preferences));
    ASSERT_TRUE(driven) << "the preferences sheet did not open";
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    QCoreApplication::sendPostedEvents(window_); // SettingsApplied: the player re-reads
    EXPECT_EQ(core.sharedSettings().getString(Keys::PlayOnDevices).utf8(),
              "(" + std::to_string(hdmi) + ")");

    const std::string address = program_.startStation("/cards.mp3");
    ASSERT_FALSE(address.empty());
    UI::Core::instance().controller().playAddress(QString::fromStdString(address));
    ASSERT_TRUE(program_.waitForState(Player::StatePlaying)) << "the station did not play";
    std::vector<std::string> played;
    EXPECT_TRUE(UiTests::waitUntil(
        [&] {
            played = pulse_.sinksPlayedTo();
            return !played.empty();
        },
        20000))
        << "no stream reached the sound server";
    EXPECT_EQ(played, std::vector<std::string>{"kestrova_hdmi"});
    core.player().stop();
    EXPECT_TRUE(program_.waitForState(Player::StateStopped));
}

// What the objects hold rather than the store (the recorder's single-song
// mode from the tray) and what the window writes (the volume from the media
// keys) while the sheet is open survive its OK and the re-reading after it.
TEST_F(PreferencesCommandTest, OkKeepsWhatTheProgramChangedWhileTheSheetWasOpen) {
    if (!bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    KestrovaCore& core = KestrovaCore::instance();
    UI::PreferencesSheet& sheet = UI::Core::instance().preferences();
    QDialog* dialog = sheet.prepare(window_, core.sharedSettings(), core.language(), {});
    ASSERT_NE(dialog, nullptr);
    UI::Core::instance().controller().setVolume(0.25);
    ASSERT_EQ(core.sharedSettings().getInt(Keys::Volume), 25);
    const bool singleSong = !core.recorder().isSingleSong();
    core.recorder().setSingleSong(singleSong);

    auto* editor = dialog->findChild<QLineEdit*>(QStringLiteral("editorField"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(ok, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("kate"));
    ok->click();
    QCoreApplication::sendPostedEvents(window_); // SettingsApplied: re-read and saved

    EXPECT_EQ(core.sharedSettings().getString(Keys::Editor), EString(u"kate"));
    EXPECT_EQ(core.sharedSettings().getInt(Keys::Volume), 25);
    EXPECT_EQ(core.recorder().isSingleSong(), singleSong);
    EConfig saved;
    ASSERT_TRUE(saved.load(EString::fromUtf8((program_.folder() / "kestrova.xml").string())));
    EXPECT_EQ(saved.getInt(Keys::Volume), 25);
    EXPECT_EQ(saved.getString(Keys::Editor), EString(u"kate"));
}

TEST_F(PreferencesCommandTest, ALanguageChosenOnTheMorePageSwitchesTheWindowOnOk) {
    if (!bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    auto* play = window_->findChild<QPushButton*>(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), QStringLiteral("P&lay"));

    bool driven = false;
    driveNextModal<QDialog>([&driven](QDialog* sheet) {
        if (sheet->objectName() != QLatin1String("preferencesSheet")) {
            return;
        }
        driven = true;
        auto* pages = sheet->findChild<QTabWidget*>(QStringLiteral("preferencePages"));
        auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("languageFileField"));
        auto* ok = sheet->findChild<QPushButton*>(QStringLiteral("okButton"));
        if (pages == nullptr || field == nullptr || ok == nullptr) {
            sheet->reject();
            return;
        }
        pages->setCurrentIndex(1);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("languages/lang.deutsch.xml"));
        ok->click();
    });
    // Returns once the sheet is closed.
    window_->runCommand(UI::commandNumber(UI::Command::Preferences));
    ASSERT_TRUE(driven);
    EXPECT_TRUE(UiTests::waitUntil([&] { return play->text() == QStringLiteral("&Abspielen"); }))
        << play->text().toStdString();
    EXPECT_EQ(KestrovaCore::instance().sharedSettings().getString(Keys::LanguageFile),
              EString(u"languages/lang.deutsch.xml"));
    // Saved at once.
    EConfig saved;
    ASSERT_TRUE(saved.load(EString::fromUtf8((program_.folder() / "kestrova.xml").string())));
    EXPECT_EQ(saved.getString(Keys::LanguageFile), EString(u"languages/lang.deutsch.xml"));
}

#ifdef KESTROVA_TEST_PLUGIN_DIR
// Configure on a plug-in with no settings of its own would show nothing at
// all; the user is told why instead, in the program's language. A plug-in
// with settings is configured as before, without a word.
TEST_F(PreferencesCommandTest, ConfiguringAPluginWithoutSettingsSaysSo) {
    const bool up = bringUp([this] {
        const std::filesystem::path plugins = program_.folder() / "plugins";
        std::filesystem::create_directories(plugins);
        for (const char* name : {"dsp_nosettings.so", "dsp_scale2.so"}) {
            std::filesystem::copy_file(std::string(KESTROVA_TEST_PLUGIN_DIR) + "/" + name,
                                       plugins / name);
        }
    });
    if (!up) {
        GTEST_SKIP() << "needs a process of its own";
    }
    // In file-name order, each with an Enable and a Configure command; the
    // shipped plug-ins of the build may be listed too.
    const std::vector<Audio::DspPlugin*> plugins = KestrovaCore::instance().plugins().getPlugins();
    const auto indexOf = [&](const char16_t* name) {
        for (std::size_t i = 0; i < plugins.size(); ++i) {
            if (plugins[i]->path().endsWith(name)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int withoutAt = indexOf(u"/dsp_nosettings.so");
    const int withAt = indexOf(u"/dsp_scale2.so");
    ASSERT_GE(withoutAt, 0);
    ASSERT_GE(withAt, 0);
    Audio::DspPlugin& without = *plugins[static_cast<std::size_t>(withoutAt)];
    Audio::DspPlugin& with = *plugins[static_cast<std::size_t>(withAt)];
    EXPECT_FALSE(without.hasSettings());
    EXPECT_TRUE(with.hasSettings());
    const int first = UI::commandNumber(UI::Command::FirstPlugin);

    auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
    window_->runCommand(first + 2 * withoutAt + 1);
    EXPECT_TRUE(seen->answered) << "no message box";
    EXPECT_EQ(seen->caption, QStringLiteral("dsp_nosettings"));
    EXPECT_EQ(seen->text, QStringLiteral("This plug-in has no settings of its own."));
    EXPECT_FALSE(without.isInitialized()) << "the plug-in was run all the same";

    auto none = UiTests::answerNextMessageBox(QMessageBox::Ok);
    window_->runCommand(first + 2 * withAt + 1);
    EXPECT_FALSE(none->answered) << none->text.toStdString();
    UiTests::disarm(none);
    EXPECT_TRUE(with.isInitialized());
}
#endif

} // namespace
