#include "core/SettingDefaults.h"
#include "foundation/EConfig.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Foundation::EString;

namespace {

ChildResult runCli(const std::vector<std::string>& args) {
    return runChild(KESTROVA_CLI_PATH, args);
}

ChildResult runOnce(const ScratchFolder& folder, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--config-dir", folder.file(""), "--seconds", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCli(args);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

Foundation::EConfig loadSettings(const ScratchFolder& folder) {
    Foundation::EConfig settings;
    EXPECT_TRUE(settings.load(EString::fromUtf8(folder.file("kestrova.xml"))));
    return settings;
}

// Every registered default is in the saved file with its type and text, the
// computed recording folder aside.
void expectDefaults(const Foundation::EConfig& settings, const char16_t* except = nullptr) {
    for (const SettingDefault& entry : settingDefaults()) {
        if (entry.text == nullptr || (except != nullptr && EString(entry.key) == EString(except))) {
            continue;
        }
        EXPECT_TRUE(settings.getValue(entry.key, entry.type).equals(entry.text))
            << EString(entry.key).utf8();
    }
}

// "HH:MM:SS :: text"
bool isLogLine(const std::string& line, const std::string& text) {
    const std::string shape = "00:00:00 :: ";
    if (line.size() != shape.size() + text.size() ||
        line.compare(shape.size(), text.size(), text) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if ((shape[i] == '0') != digit || (!digit && line[i] != shape[i])) {
            return false;
        }
    }
    return true;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(CliStart, FirstStartWritesEveryDefault) {
    ScratchFolder folder;
    const ChildResult run = runOnce(folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(isLogLine(firstLine(run.out), "Kestrova Radio v0.4.4 Started")) << run.out;

    const std::string saved = readWholeFile(folder.file("kestrova.xml"));
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n\r\n"
                          "<Kestrova target=\"Kestrova Radio\" version=\"v0.4.4\">\r\n"
                          "   <AutoUpdate>\r\n"
                          "      <AskOnStartup type=\"bool\">true</AskOnStartup>\r\n",
                          0),
              0u)
        << saved.substr(0, 300);
    const Foundation::EConfig settings = loadSettings(folder);
    expectDefaults(settings);
    EXPECT_FALSE(settings.getString(Keys::RecPath).isEmpty());

    struct stat info {};
    ASSERT_EQ(stat(folder.file("kestrova.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // it can hold proxy credentials
}

TEST(CliStart, AFileWithOneKeyKeepsEveryOtherDefault) {
    ScratchFolder folder;
    writeFile(
        folder.file("kestrova.xml"),
        "<?xml version=\"1.0\"?><Kestrova><General><AlwaysOnTop type=\"bool\">true</AlwaysOnTop>"
        "</General></Kestrova>");
    ASSERT_EQ(runOnce(folder).exitCode, 0);
    const Foundation::EConfig settings = loadSettings(folder);
    EXPECT_TRUE(settings.getBool(Keys::AlwaysOnTop));
    expectDefaults(settings, Keys::AlwaysOnTop);
}

TEST(CliStart, MalformedSettingsAreKeptAsideAndReplaced) {
    ScratchFolder folder;
    const std::string broken = "<Kestrova><General><AlwaysOnTop type=\"bool\">true</General>";
    writeFile(folder.file("kestrova.xml"), broken);
    const ChildResult run = runOnce(folder);
    ASSERT_EQ(run.exitCode, 0);
    // Told as the log's second line, right after the start.
    const std::string path = (std::filesystem::path(folder.file("")) / "kestrova.xml").string();
    const std::string out = run.out.substr(run.out.find('\n') + 1);
    EXPECT_TRUE(isLogLine(firstLine(out), "Could not read " + path + ", kept it as " + path +
                                              ".bad; using defaults."))
        << run.out;
    EXPECT_EQ(readWholeFile(folder.file("kestrova.xml.bad")), broken);
    const Foundation::EConfig settings = loadSettings(folder);
    EXPECT_FALSE(settings.getBool(Keys::AlwaysOnTop));
    expectDefaults(settings);
}

// An empty recording folder stands for the default one, which a first start
// writes: inside the user's music folder, or "saved" in the program folder
// when there is none; never the current folder.
TEST(CliStart, AnEmptyRecordingFolderMeansTheDefaultOne) {
    struct Case {
        const char* name;
        const char* storedFolder;
        const char* musicEntry; // the XDG_MUSIC_DIR line of user-dirs.dirs
        const char* expected;   // below the scratch folder
    };
    const Case cases[] = {
        {"empty", "", "XDG_MUSIC_DIR=\"$HOME/Tunes\"", "home/Tunes/Kestrova Radio"},
        {"blank", "  ", "XDG_MUSIC_DIR=\"$HOME/Tunes\"", "home/Tunes/Kestrova Radio"},
        {"no music folder", "", "XDG_MUSIC_DIR=\"$HOME\"", "config/saved"},
        {"chosen by the user", "/srv/recordings", "XDG_MUSIC_DIR=\"$HOME/Tunes\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::filesystem::create_directories(folder.file("home/.config"));
        std::filesystem::create_directories(folder.file("config"));
        writeFile(folder.file("home/.config/user-dirs.dirs"), std::string(c.musicEntry) + "\n");
        writeFile(folder.file("config/kestrova.xml"), std::string("<Kestrova><Recording><Path>") +
                                                          c.storedFolder +
                                                          "</Path></Recording></Kestrova>");
        const ChildResult run =
            runChild(KESTROVA_CLI_PATH, {"--config-dir", folder.file("config"), "--seconds", "0"},
                     {"HOME=" + folder.file("home"), "XDG_CONFIG_HOME="});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        Foundation::EConfig settings;
        ASSERT_TRUE(settings.load(EString::fromUtf8(folder.file("config/kestrova.xml"))));
        const std::string stored = settings.getString(Keys::RecPath).utf8();
        const std::string expected =
            c.expected != nullptr ? folder.file(c.expected) : std::string(c.storedFolder);
        EXPECT_EQ(std::filesystem::path(stored).lexically_normal(),
                  std::filesystem::path(expected).lexically_normal())
            << stored;
    }
}

TEST(CliStart, LanguageFiles) {
    struct Case {
        const char* languageFile;
        const char* startedLine;
    };
    // The German file comes from the install's data folder; a missing file
    // leaves the English texts without any complaint.
    const Case cases[] = {
        {"languages\\lang.deutsch.xml", "Kestrova Radio v0.4.4 gestartet"},
        {"languages/lang.deutsch.xml", "Kestrova Radio v0.4.4 gestartet"},
        {"languages\\lang.missing.xml", "Kestrova Radio v0.4.4 Started"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeFile(folder.file("kestrova.xml"), std::string("<Kestrova><General><LanguageFile>") +
                                                   c.languageFile +
                                                   "</LanguageFile></General></Kestrova>");
        const ChildResult run = runOnce(folder);
        ASSERT_EQ(run.exitCode, 0) << c.languageFile;
        EXPECT_NE(firstLine(run.out).find(c.startedLine), std::string::npos)
            << c.languageFile << ": " << run.out;
    }
}

// What the program found, as the listings print it: a user's own copy of a
// shipped language file or plug-in hides the shipped one.
TEST(CliStart, ListingsShowTheUsersFilesBeforeTheShippedOnes) {
    ScratchFolder folder;
    const std::filesystem::path build =
        std::filesystem::path(KESTROVA_CLI_PATH).parent_path().parent_path();
    const std::string shippedLanguages = (build / "share/kestrova/languages").string();
    std::filesystem::create_directories(folder.file("languages"));
    std::filesystem::create_directories(folder.file("plugins"));
    std::filesystem::copy_file(shippedLanguages + "/lang.english.xml",
                               folder.file("languages/lang.english.xml"));
    std::filesystem::copy_file(shippedLanguages + "/lang.english.xml",
                               folder.file("languages/lang.ünïcode.xml"));
    std::filesystem::copy_file(build / "lib/kestrova/plugins/dsp_eq3.so",
                               folder.file("plugins/dsp_eq3.so"));
    writeFile(folder.file("favorites.xml"),
              "<Kestrova><Group title=\"Jazz\"><Station title=\"Caf\xC3\xA9 FM\">"
              "<Source>http://127.0.0.1:1/a</Source><Source>http://127.0.0.1:1/b</Source>"
              "</Station><Separator/></Group><Station title=\"Plain\"/></Kestrova>");

    const ChildResult languages = runCli({"--config-dir", folder.file(""), "--languages"});
    EXPECT_EQ(languages.exitCode, 0);
    EXPECT_EQ(languages.out, "Deutsch: " + shippedLanguages + "/lang.deutsch.xml\n" +
                                 "English: " + folder.file("languages/lang.english.xml") + "\n" +
                                 "Italiano: " + shippedLanguages + "/lang.italiano.xml\n" +
                                 "\xC3\x9Cn\xC3\xAF" +
                                 "code: " + folder.file("languages/lang.ünïcode.xml") + "\n");

    // Before the first presets update, the presets are the shipped ones.
    const ChildResult presets = runCli({"--config-dir", folder.file(""), "--presets"});
    EXPECT_EQ(presets.exitCode, 0);
    EXPECT_EQ(presets.out.rfind("News and talk/\n  BBC World Service\n", 0), 0u) << presets.out;

    const ChildResult found = runCli({"--config-dir", folder.file(""), "--plugins", "--favorites"});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(found.out, folder.file("plugins/dsp_eq3.so") + ": Three-band equaliser (dsp_eq3)\n"
                                                             "Jazz/\n"
                                                             "  Caf\xC3\xA9 FM\n"
                                                             "      http://127.0.0.1:1/a\n"
                                                             "      http://127.0.0.1:1/b\n"
                                                             "  -\n"
                                                             "Plain\n");
}

TEST(CliStart, BadOptionsExitWithUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    const std::vector<Case> cases = {
        {{"--no-such-option"}, "unknown option --no-such-option"},
        {{"--seconds"}, "--seconds needs a number"},
        {{"--seconds", "soon"}, "--seconds needs a number"},
        {{"--seconds", "-1"}, "--seconds needs a number"},
        {{"--config-dir"}, "--config-dir needs a folder"},
        {{"--sleep"}, "--sleep needs a time"},
        {{"--sleep", "soon"}, "--sleep needs a time"},
        {{"--sleep", "0s"}, "--sleep needs a time"},
        {{"--sleep", "25h"}, "--sleep needs a time"},
        {{"--sleep", "30m1h"}, "--sleep needs a time"},
        {{"--sleep", "1.5h"}, "--sleep needs a time"},
        {{"--sleep", "-5m"}, "--sleep needs a time"},
    };
    for (const auto& [args, why] : cases) {
        const std::string name = args.size() > 1 ? args[0] + " " + args[1] : args[0];
        const ChildResult run = runCli(args);
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_EQ(run.err.rfind("kestrova-cli: " + why, 0), 0u) << name << ": " << run.err;
        EXPECT_NE(run.err.find("Usage: kestrova-cli"), std::string::npos) << name;
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace
