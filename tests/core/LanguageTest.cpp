#include "core/LanguageDefaults.h"
#include "core/LanguageList.h"
#include "foundation/EConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Foundation::EConfig;
using Foundation::EString;
using Foundation::TypeString;

namespace {

// Failure messages in readable text rather than 16-bit units.
std::string u8(const EString& text) {
    return text.utf8();
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            bytes.append(chunk, n);
        }
        std::fclose(file);
    }
    return bytes;
}

std::string shippedFile(const std::string& name) {
    return std::string(KESTROVA_SOURCE_DIR) + "/languages/" + name;
}

// The file names of every language the program ships, sorted; with
// `translationsOnly`, all but English.
std::vector<std::string> shippedLanguageFiles(bool translationsOnly = false) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KESTROVA_SOURCE_DIR) + "/languages")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("lang.") && name.ends_with(".xml") &&
            !(translationsOnly && name == "lang.english.xml")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when both texts are equal, else the first line that differs, so a
// failure shows the one place rather than two whole files.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    std::size_t start = 0;
    for (int line = 1;; ++line) {
        const std::size_t actualEnd = actual.find('\n', start);
        const std::size_t expectedEnd = expected.find('\n', start);
        // With no line feed left, npos - start still reaches the end.
        const std::string a = actual.substr(start, actualEnd - start);
        const std::string e = expected.substr(start, expectedEnd - start);
        if (a != e || actualEnd != expectedEnd) {
            return "line " + std::to_string(line) + ":\n  actual:   " + a + "\n  expected: " + e;
        }
        if (actualEnd == std::string::npos) {
            return {};
        }
        start = actualEnd + 1;
    }
}

EString englishText(const char16_t* key) {
    for (const LanguageText& row : languageDefaults()) {
        if (EString(row.key) == EString(key)) {
            return row.text;
        }
    }
    return {};
}

// The printf conversions of a text in order ("%s", "%d"), "%%" left out.
std::string placeholders(const EString& text) {
    std::string result;
    for (std::size_t i = 0; i + 1 < text.length(); ++i) {
        if (text[i] != u'%') {
            continue;
        }
        if (text[i + 1] != u'%') {
            result += '%';
            result += static_cast<char>(text[i + 1]);
        }
        ++i;
    }
    return result;
}

// The CR and LF characters of a text in order: "\r\n" per Windows line break.
std::u16string lineBreaks(const EString& text) {
    std::u16string result;
    for (char16_t c : text.str()) {
        if (c == u'\r' || c == u'\n') {
            result += c;
        }
    }
    return result;
}

// The mnemonic letter in lower case, or 0 when the text has none ("&&" is a
// literal ampersand).
char16_t mnemonicOf(const EString& text) {
    for (std::size_t i = 0; i + 1 < text.length(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&') {
                return static_cast<char16_t>(std::towlower(static_cast<std::wint_t>(text[i + 1])));
            }
            ++i;
        }
    }
    return 0;
}

TEST(LanguageDefaults, KeysAreUniqueAndShapedLikeSettingsKeys) {
    const auto table = languageDefaults();
    ASSERT_EQ(table.size(), 275u);
    EXPECT_EQ(EString(table.front().key), EString(u"Main/Text/InfoBox"));
    EXPECT_EQ(EString(table.back().key), EString(u"Preferences/Plugins/NoSettings"));
    std::set<EString> keys;
    for (const LanguageText& row : table) {
        const EString key = row.key;
        EXPECT_TRUE(keys.insert(key).second) << "duplicate " << u8(key);
        EXPECT_FALSE(key.startsWith(u"/") || key.endsWith(u"/") || key.find(u"//") != EString::npos)
            << u8(key);
        EXPECT_FALSE(EString(row.text).isEmpty()) << u8(key);
    }
}

// The texts that are easiest to break by hand: line breaks, quotes and
// placeholders.
TEST(LanguageDefaults, KeepsTheExactCharactersOfTrickyTexts) {
    EXPECT_EQ(u8(englishText(u"Main/Message/NoSources")),
              "No sources available.\r\nPlease select a radio station from Presets or Favorites "
              "to play.");
    EXPECT_EQ(u8(englishText(u"AutoUpdate/StartupQuestion")),
              "Would you like Kestrova Radio to keep the radio presets up to date by itself? "
              "When the program starts, it checks for new presets if the last check was more "
              "than a day ago. You can also update them at any time with \"Update Presets Now\" "
              "in the File menu. Recommended: Yes");
    EXPECT_EQ(u8(englishText(u"Player/Message/WaitRestart")),
              "Reconnecting from scratch in %d seconds..");
    EXPECT_EQ(u8(englishText(u"Main/Buttons/Prev")), "<");
}

TEST(LanguageDefaults, RegisteringReplacesValueAndTypeButKeepsOtherKeys) {
    EConfig language;
    language.setInt(u"Main/Buttons/Play", 5);
    language.setValue(u"Main/Status/Idling", TypeString, u"Bereit..");
    language.setValue(u"Custom/Key", TypeString, u"kept");

    registerLanguageDefaults(language);

    EXPECT_EQ(u8(language.getString(u"Main/Buttons/Play")), "P&lay");
    EXPECT_EQ(language.getInt(u"Main/Buttons/Play"), 0);
    EXPECT_EQ(u8(language.getString(u"Main/Status/Idling")), "Idling..");
    EXPECT_EQ(u8(language.getString(u"Custom/Key")), "kept");
    EXPECT_EQ(language.entries().size(), languageDefaults().size() + 1);
}

// The shipped English file must say exactly what the built-in table says, or
// choosing "English" would change texts.
TEST(ShippedLanguageFiles, EnglishFileHoldsExactlyTheTable) {
    EConfig file;
    ASSERT_TRUE(file.load(EString::fromUtf8(shippedFile("lang.english.xml"))));
    EXPECT_EQ(file.entries().size(), languageDefaults().size());
    for (const LanguageText& row : languageDefaults()) {
        EXPECT_EQ(u8(file.getString(row.key)), u8(row.text)) << u8(row.key);
    }
}

TEST(ShippedLanguageFiles, EnglishFileIsWhatTheWriterMakesOfTheTable) {
    EConfig expected;
    expected.setRootName(u"Kestrova");
    expected.setTarget(u"Kestrova Radio Language");
    expected.setVersion(u"v0.4.4");
    registerLanguageDefaults(expected);
    EXPECT_EQ(firstDifference(readBytes(shippedFile("lang.english.xml")), expected.toXml()), "");
}

// Each shipped translation, checked against the English table.
class TranslatedFile : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(translation_.load(EString::fromUtf8(shippedFile(GetParam()))));
    }

    EString text(const char16_t* key) const { return translation_.getString(key); }

    EConfig translation_;
};

TEST_P(TranslatedFile, TranslatesEveryKeyAndNothingElse) {
    EXPECT_EQ(translation_.entries().size(), languageDefaults().size());
    for (const LanguageText& row : languageDefaults()) {
        EXPECT_FALSE(text(row.key).isEmpty()) << "missing or not a string: " << u8(row.key);
    }
    EXPECT_EQ(u8(translation_.target()), "Kestrova Radio Language");
}

TEST_P(TranslatedFile, KeepsPlaceholdersLineBreaksMnemonicsAndProductName) {
    for (const LanguageText& row : languageDefaults()) {
        const EString english = row.text;
        const EString translated = text(row.key);
        SCOPED_TRACE(u8(row.key) + " = " + u8(translated));
        EXPECT_EQ(placeholders(translated), placeholders(english));
        EXPECT_TRUE(lineBreaks(translated) == lineBreaks(english));
        EXPECT_EQ(mnemonicOf(translated) != 0, mnemonicOf(english) != 0);
        EXPECT_EQ(translated.find(u"Kestrova Radio") != EString::npos,
                  english.find(u"Kestrova Radio") != EString::npos);
    }
}

// The texts name this platform's audio module, never the other platform's
// library files.
TEST_P(TranslatedFile, NamesOurAudioModule) {
    for (const LanguageText& row : languageDefaults()) {
        for (const EString& shown : {EString(row.text), text(row.key)}) {
            EXPECT_EQ(shown.findNoCase(u".dll"), EString::npos) << u8(row.key) << ": " << u8(shown);
            EXPECT_EQ(shown.find(u"BASS"), EString::npos) << u8(row.key) << ": " << u8(shown);
        }
    }
    EXPECT_NE(EString(englishText(u"Player/Error/InitError")).find(u"libkestrova-audio.so"),
              EString::npos);
    EXPECT_NE(text(u"Player/Error/InitError").find(u"libkestrova-audio.so"), EString::npos);
}

TEST(GermanFile, ResolvesEscapes) {
    EConfig german;
    ASSERT_TRUE(german.load(EString::fromUtf8(shippedFile("lang.deutsch.xml"))));
    const auto text = [&](const char16_t* key) { return german.getString(key); };
    EXPECT_EQ(u8(text(u"Main/Buttons/Play")), "&Abspielen");
    EXPECT_EQ(u8(text(u"Main/Buttons/Prev")), "<");
    EXPECT_EQ(u8(text(u"Main/Message/NoSources")),
              "Keine Quellen verf\xC3\xBCgbar.\r\nBitte w\xC3\xA4hlen Sie einen Radiosender aus "
              "der Senderliste oder den Favoriten aus.");
    EXPECT_NE(text(u"AutoUpdate/StartupQuestion").find(u"\"Senderliste jetzt aktualisieren\""),
              EString::npos);
}

// Alt and a letter on the main window reaches one target in every shipped
// language: the menu titles keep their letters and the buttons take others.
// Qt would only move the focus between two targets sharing a letter.
TEST(ShippedLanguageFiles, MainWindowMenuTitlesAndButtonsHaveTheirOwnLetters) {
    const std::vector<const char16_t*> menuBar = {
        u"Main/TopMenu/File",    u"Main/TopMenu/Settings",  u"Main/TopMenu/Favorites",
        u"Main/TopMenu/Presets", u"Main/TopMenu/Recording", u"Main/TopMenu/Help"};
    // Every button in each of its states: the record and mute buttons change
    // their texts, and with them maybe their letters.
    const std::vector<const char16_t*> buttons = {u"Main/Buttons/Play",    u"Main/Buttons/Stop",
                                                  u"Main/Buttons/RecOff",  u"Main/Buttons/RecOn",
                                                  u"Main/Buttons/MuteOff", u"Main/Buttons/MuteOn"};
    for (const std::string& name : shippedLanguageFiles()) {
        EConfig language;
        ASSERT_TRUE(language.load(EString::fromUtf8(shippedFile(name)))) << name;
        std::map<char16_t, std::string> titles;
        for (const char16_t* key : menuBar) {
            const char16_t letter = mnemonicOf(language.getString(key));
            EXPECT_NE(letter, 0) << name << ": " << u8(key);
            EXPECT_TRUE(titles.emplace(letter, u8(key)).second)
                << name << ": " << u8(key) << " shares its letter with " << titles[letter];
        }
        for (const char16_t* key : buttons) {
            const char16_t letter = mnemonicOf(language.getString(key));
            EXPECT_EQ(titles.count(letter), 0u)
                << name << ": " << u8(key) << " = " << u8(language.getString(key))
                << " shares its letter with " << titles[letter];
        }
        // Buttons shown together differ from each other too.
        const std::pair<const char16_t*, const char16_t*> recordAndMute[] = {
            {u"Main/Buttons/RecOff", u"Main/Buttons/MuteOff"},
            {u"Main/Buttons/RecOn", u"Main/Buttons/MuteOn"},
        };
        for (const auto& [record, mute] : recordAndMute) {
            std::set<char16_t> shown;
            for (const char16_t* key : {u"Main/Buttons/Play", u"Main/Buttons/Stop", record, mute}) {
                const char16_t letter = mnemonicOf(language.getString(key));
                if (letter != 0) {
                    EXPECT_TRUE(shown.insert(letter).second) << name << ": " << u8(key);
                }
            }
        }
    }
}

// Items shown together must not share a mnemonic, or the key picks the wrong
// one. The UI tests check the same on the built menus of every shipped file.
TEST_P(TranslatedFile, MnemonicsAreUniqueWithinEachMenu) {
    struct Menu {
        const char* name;
        std::vector<const char16_t*> keys;
    };
    const std::vector<const char16_t*> menuBar = {
        u"Main/TopMenu/File",    u"Main/TopMenu/Settings",  u"Main/TopMenu/Favorites",
        u"Main/TopMenu/Presets", u"Main/TopMenu/Recording", u"Main/TopMenu/Help"};
    const auto with = [](std::vector<const char16_t*> keys,
                         std::initializer_list<const char16_t*> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    const std::vector<const char16_t*> traySubmenus = with(menuBar, {u"Main/TopMenu/Clipboard"});
    const Menu menus[] = {
        {"main window, idle", with(menuBar, {u"Main/Buttons/Play", u"Main/Buttons/Stop",
                                             u"Main/Buttons/RecOff", u"Main/Buttons/MuteOff"})},
        {"main window, recording and muted",
         with(menuBar, {u"Main/Buttons/Play", u"Main/Buttons/Stop", u"Main/Buttons/RecOn",
                        u"Main/Buttons/MuteOn"})},
        {"file",
         {u"Main/FileMenu/History", u"Main/FileMenu/OpenURL", u"Main/FileMenu/UpdatePresets",
          u"Main/FileMenu/EditConfig", u"Main/FileMenu/ReloadConfig",
          u"Main/FileMenu/EditFavorites", u"Main/FileMenu/ReloadFavorites", u"Main/FileMenu/Exit"}},
        {"settings",
         {u"Main/SettingsMenu/StereoSeparation", u"Main/SettingsMenu/Effects",
          u"Main/SettingsMenu/Plugins", u"Main/SettingsMenu/Language",
          u"Main/SettingsMenu/AlwaysOnTop", u"Main/SettingsMenu/Preferences"}},
        {"a plug-in", {u"Main/SettingsMenu/PluginEnable", u"Main/SettingsMenu/PluginConfigure"}},
        {"effects", {u"Main/SettingsMenu/Compressor", u"Main/SettingsMenu/ReverseStereo"}},
        {"recording",
         {u"Main/RecordingMenu/BeginRecording", u"Main/RecordingMenu/ModeSingleSong",
          u"Main/RecordingMenu/OpenFolder"}},
        {"recording, active",
         {u"Main/RecordingMenu/StopRecording", u"Main/RecordingMenu/ModeSingleSong",
          u"Main/RecordingMenu/OpenFolder"}},
        {"help",
         {u"Main/WindowMenu/LogWindow", u"Main/HelpMenu/RestoreTrayIcon", u"Main/HelpMenu/About"}},
        {"clipboard", {u"Main/ClipboardMenu/CopyTo", u"Main/ClipboardMenu/PlayFromClipboard"}},
        {"copy to clipboard",
         {u"Main/ClipboardMenu/IMString", u"Main/ClipboardMenu/Playlist",
          u"Main/ClipboardMenu/RadiostationTitle", u"Main/ClipboardMenu/RadiostationURL",
          u"Main/ClipboardMenu/TrackTitle", u"Main/ClipboardMenu/SourceURL"}},
        {"context", {u"Main/TopMenu/Clipboard", u"Main/SettingsMenu/AlwaysOnTop"}},
        {"tray, window shown, playing",
         with(traySubmenus, {u"Main/Text/HideWindow", u"Main/Text/RecoverWindow",
                             u"Main/Buttons/Stop", u"Main/Buttons/MuteOff",
                             u"Main/RecordingMenu/StopRecording", u"Main/FileMenu/Exit"})},
        {"tray, window hidden, stopped and muted",
         with(traySubmenus, {u"Main/Text/ShowWindow", u"Main/Text/RecoverWindow",
                             u"Main/Buttons/Play", u"Main/Buttons/MuteOn",
                             u"Main/RecordingMenu/BeginRecording", u"Main/FileMenu/Exit"})},
    };
    for (const Menu& menu : menus) {
        std::set<char16_t> letters;
        for (const char16_t* key : menu.keys) {
            const char16_t letter = mnemonicOf(text(key));
            EXPECT_NE(letter, 0) << menu.name << ": " << u8(key);
            EXPECT_TRUE(letters.insert(letter).second)
                << menu.name << ": " << u8(key) << " = " << u8(text(key));
        }
    }
}

// A translation is laid out as the writer would write it, like every other
// file the program ships.
TEST_P(TranslatedFile, IsInTheWriterLayout) {
    EXPECT_EQ(firstDifference(readBytes(shippedFile(GetParam())), translation_.toXml()), "");
}

INSTANTIATE_TEST_SUITE_P(Shipped, TranslatedFile,
                         ::testing::ValuesIn(shippedLanguageFiles(/*translationsOnly=*/true)),
                         [](const ::testing::TestParamInfo<std::string>& file) {
                             // "lang.deutsch.xml" gives "deutsch".
                             return file.param.substr(5, file.param.size() - 9);
                         });

// A language store as the core keeps it: English first, then a file on top.
class LanguageStore : public ::testing::Test {
protected:
    void SetUp() override { registerLanguageDefaults(language_); }

    void expectEnglishExcept(const char16_t* skipped) const {
        for (const LanguageText& row : languageDefaults()) {
            if (skipped == nullptr || EString(row.key) != EString(skipped)) {
                EXPECT_EQ(u8(language_.getString(row.key)), u8(row.text)) << u8(row.key);
            }
        }
    }

    EConfig language_;
};

TEST_F(LanguageStore, FileOverridesOnlyTheKeysItHolds) {
    ASSERT_TRUE(language_.loadFromMemory("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<Any target=\"x\" version=\"1\"><Main><Buttons>"
                                         "<Play type=\"string\">&amp;Abspielen</Play>"
                                         "</Buttons></Main></Any>"));
    EXPECT_EQ(u8(language_.getString(u"Main/Buttons/Play")), "&Abspielen");
    expectEnglishExcept(u"Main/Buttons/Play");
}

TEST_F(LanguageStore, NonStringLeafHidesTheText) {
    ASSERT_TRUE(language_.loadFromMemory(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Kestrova><Main><Buttons><Stop type=\"int\">7</Stop></Buttons></Main></Kestrova>"));
    EXPECT_TRUE(language_.getString(u"Main/Buttons/Stop").isEmpty());
    expectEnglishExcept(u"Main/Buttons/Stop");
}

TEST_F(LanguageStore, BrokenFilesLeaveEnglish) {
    const char* const documents[] = {
        "",
        "<Kestrova><Main><Buttons><Play>&Abspielen</Play></Buttons></Main></Kestrova>",
        "<Kestrova><Main><Buttons><Play>Abspielen</Play></Buttons></Main>",
    };
    for (const char* document : documents) {
        EXPECT_FALSE(language_.loadFromMemory(document)) << document;
    }
    EXPECT_FALSE(language_.load(EString::fromUtf8(shippedFile("lang.missing.xml"))));
    expectEnglishExcept(nullptr);
}

TEST_F(LanguageStore, SwitchingFilesRestoresEnglishForKeysTheNewFileLacks) {
    ASSERT_TRUE(language_.load(EString::fromUtf8(shippedFile("lang.deutsch.xml"))));
    ASSERT_EQ(u8(language_.getString(u"Main/Status/Idling")), "Bereit..");

    registerLanguageDefaults(language_);
    ASSERT_TRUE(language_.loadFromMemory(
        "<Kestrova><Main><Buttons><Play>&amp;Jouer</Play></Buttons></Main></Kestrova>"));

    EXPECT_EQ(u8(language_.getString(u"Main/Buttons/Play")), "&Jouer");
    expectEnglishExcept(u"Main/Buttons/Play");
}

TEST(LanguageDisplayName, DropsPrefixAndSuffixAndCapitalises) {
    struct Case {
        const char16_t* fileName;
        const char* expected;
    };
    const Case cases[] = {
        {u"lang.english.xml", "English"},
        {u"lang.deutsch.xml", "Deutsch"},
        {u"lang.x.xml", "X"},
        {u"lang.pt-BR.xml", "Pt-BR"},
        {u"lang.1337.xml", "1337"},
        {u"lang..xml", ""},
        {u"lang.xml", ""},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u8(LanguageList::displayNameOf(c.fileName)), c.expected) << u8(c.fileName);
    }
}

// Two language folders in a fresh temporary directory: the user's own
// ("user") and the shipped one ("shipped"), searched in that order.
class LanguageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrova-lang-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        user_ = root_ + "/user";
        shipped_ = root_ + "/shipped";
        fs::create_directory(user_);
        fs::create_directory(shipped_);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void touch(const std::string& path) { std::ofstream(path) << "<Kestrova/>"; }

    std::string root_;
    std::string user_;
    std::string shipped_;
};

TEST_F(LanguageListTest, ListsSortedWithEarlierFoldersHidingLaterOnes) {
    for (const char* name : {"lang.english.xml", "lang.deutsch.xml", "lang.francais.xml"}) {
        touch(shipped_ + "/" + name);
    }
    for (const char* name : {"lang.polski.xml", "lang.deutsch.xml", "lang..xml", "lang.xml",
                             "Lang.upper.xml", "lang.english.xml.bak", "notes.txt"}) {
        touch(user_ + "/" + name);
    }
    fs::create_directory(user_ + "/lang.folder.xml");

    // A trailing separator must not double up in the paths.
    const LanguageList list({EString::fromUtf8(user_ + "/"), EString::fromUtf8(shipped_)});

    struct Entry {
        const char* name;
        std::string path;
    };
    const Entry expected[] = {
        {"Deutsch", user_ + "/lang.deutsch.xml"},
        {"English", shipped_ + "/lang.english.xml"},
        {"Francais", shipped_ + "/lang.francais.xml"},
        {"Polski", user_ + "/lang.polski.xml"},
    };
    ASSERT_EQ(list.count(), 4);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(u8(list.nameAt(i)), expected[i].name);
        EXPECT_EQ(u8(list.pathAt(i)), expected[i].path);
    }
}

TEST_F(LanguageListTest, FindsPathsIgnoringCaseAndRejectsBadIndexes) {
    touch(shipped_ + "/lang.english.xml");
    touch(shipped_ + "/lang.deutsch.xml");
    const LanguageList list({EString::fromUtf8(user_), EString::fromUtf8(shipped_)});
    ASSERT_EQ(list.count(), 2);

    std::string shouted = shipped_ + "/LANG.ENGLISH.XML";
    EXPECT_EQ(list.indexOfPath(EString::fromUtf8(shouted)), 1);
    EXPECT_EQ(list.indexOfPath(EString::fromUtf8(shipped_ + "/lang.deutsch.xml")), 0);
    EXPECT_EQ(list.indexOfPath(EString::fromUtf8(user_ + "/lang.english.xml")), -1);
    EXPECT_EQ(list.indexOfPath(u""), -1);

    for (int index : {-1, 2, 1000}) {
        EXPECT_TRUE(list.nameAt(index).isEmpty()) << index;
        EXPECT_TRUE(list.pathAt(index).isEmpty()) << index;
    }
}

TEST_F(LanguageListTest, RescanFollowsTheFoldersAndMissingFoldersAreEmpty) {
    LanguageList list({EString::fromUtf8(user_), EString::fromUtf8(root_ + "/missing")});
    EXPECT_EQ(list.count(), 0);

    touch(user_ + "/lang.svenska.xml");
    EXPECT_EQ(list.count(), 0); // Only a rescan looks again.
    list.rescan();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(u8(list.nameAt(0)), "Svenska");

    fs::remove(user_ + "/lang.svenska.xml");
    list.rescan();
    EXPECT_EQ(list.count(), 0);
}

TEST(LanguageListShipped, FindsTheShippedLanguages) {
    const LanguageList list({EString::fromUtf8(std::string(KESTROVA_SOURCE_DIR) + "/languages")});
    ASSERT_GE(list.count(), 2);
    std::set<std::string> names;
    for (int i = 0; i < list.count(); ++i) {
        names.insert(u8(list.nameAt(i)));
        EXPECT_TRUE(list.pathAt(i).startsWith(u"/"));
    }
    EXPECT_TRUE(names.contains("English"));
    EXPECT_TRUE(names.contains("Deutsch"));
}

} // namespace
