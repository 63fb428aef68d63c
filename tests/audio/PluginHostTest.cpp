#include "audio/DSPManager.h"
#include "audio/DspPluginHost.h"
#include "foundation/EConfig.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/foundation/WaitSupport.h"

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Audio::DSPManager;
using Audio::DspPlugin;
using Audio::DspPluginHost;
using Foundation::EString;

namespace fs = std::filesystem;

namespace {

// The test plug-ins (tests/audio/plugins): dsp_scale2 doubles every sample,
// dsp_offset1 adds 1, dsp_half keeps half the frames; dsp_noheader,
// dsp_nomodule and dsp_noexport are broken in the way their names say.
const fs::path kBuiltTestPlugins = KESTROVA_TEST_PLUGIN_DIR;

constexpr const char16_t* kSettingKey = u"Plugins/WinampDSP";

EString text(const std::string& utf8) {
    return EString::fromUtf8(utf8);
}

// A plug-in folder of the test's own, filled with copies of the test
// plug-ins, so every test loads fresh libraries with fresh counters.
class PluginFolder {
public:
    explicit PluginFolder(const std::string& name = "plugins") : path_(scratch_.file(name)) {
        fs::create_directories(path_);
    }
    std::string copy(const std::string& plugin, const std::string& as = "") {
        const fs::path target = fs::path(path_) / (as.empty() ? plugin + ".so" : as);
        fs::copy_file(kBuiltTestPlugins / (plugin + ".so"), target,
                      fs::copy_options::overwrite_existing);
        return target.string();
    }
    std::string write(const std::string& name, const std::string& content) {
        const fs::path target = fs::path(path_) / name;
        std::ofstream(target) << content;
        return target.string();
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] EString folder() const { return text(path_); }

private:
    ScratchFolder scratch_;
    std::string path_;
};

// The test's own handle on a plug-in file: the same library the loader gets,
// kept loaded after the loader let go, to read the calls the host made.
class Probe {
public:
    enum Call { Init = 0, Configure = 1, Modify = 2, Quit = 3 };

    explicit Probe(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ != nullptr) {
            calls_ = reinterpret_cast<int (*)(int)>(dlsym(handle_, "testPluginCalls"));
            setHook_ = reinterpret_cast<void (*)(void (*)(void*), void*)>(
                dlsym(handle_, "testPluginSetConfigureHook"));
        }
    }
    ~Probe() {
        if (setHook_ != nullptr) {
            setHook_(nullptr, nullptr);
        }
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    [[nodiscard]] bool valid() const { return calls_ != nullptr && setHook_ != nullptr; }
    [[nodiscard]] int calls(Call kind) const { return calls_(kind); }
    void setConfigureHook(void (*hook)(void*), void* context) { setHook_(hook, context); }

private:
    void* handle_;
    int (*calls_)(int) = nullptr;
    void (*setHook_)(void (*)(void*), void*) = nullptr;
};

std::vector<std::string> fileNames(const std::vector<DspPlugin*>& plugins) {
    std::vector<std::string> names;
    for (const DspPlugin* plugin : plugins) {
        names.push_back(fs::path(plugin->path().utf8()).filename().string());
    }
    return names;
}

DspPlugin* pluginNamed(const DspPluginHost& loader, const std::string& fileName) {
    for (DspPlugin* plugin : loader.getPlugins()) {
        if (fs::path(plugin->path().utf8()).filename() == fileName) {
            return plugin;
        }
    }
    return nullptr;
}

// What the effects make of a block of 10s.
std::int16_t processTens(DSPManager& dsp) {
    std::vector<std::int16_t> block(8, 10);
    dsp.process(block.data(), 16);
    return block[0];
}

class PluginHostTest : public ::testing::Test {
protected:
    Foundation::EConfig settings;
    DSPManager dsp{settings};
};

TEST_F(PluginHostTest, LoadsThePluginFilesInNameOrderAndSkipsEverythingElse) {
    PluginFolder folder;
    folder.copy("dsp_scale2");
    folder.copy("dsp_offset1");
    folder.copy("dsp_noheader");
    folder.copy("dsp_nomodule");
    folder.copy("dsp_noexport");
    folder.write("dsp_text.so", "not a shared object\n");
    folder.write("dsp_empty.so", "");
    folder.copy("dsp_scale2", "other.so");
    folder.copy("dsp_scale2", "dsp_scale2.so.old");
    fs::create_directories(fs::path(folder.path()) / "dsp_folder.so");

    DspPluginHost loader(settings, dsp, {folder.folder()});
    const std::vector<DspPlugin*> plugins = loader.getPlugins();
    EXPECT_EQ(fileNames(plugins), (std::vector<std::string>{"dsp_offset1.so", "dsp_scale2.so"}));
    ASSERT_EQ(plugins.size(), 2U);
    EXPECT_EQ(plugins[0]->displayName(), EString(u"dsp_offset1"));
    EXPECT_EQ(plugins[0]->path(), text(folder.path() + "/dsp_offset1.so"));
    for (const DspPlugin* plugin : plugins) {
        EXPECT_FALSE(plugin->isInitialized());
        EXPECT_FALSE(plugin->isEnabled());
    }
    EXPECT_TRUE(dsp.plugins().empty());
}

TEST_F(PluginHostTest, AUsersOwnCopyHidesTheShippedPluginOfTheSameName) {
    PluginFolder user("user");
    PluginFolder shipped("shipped");
    const std::string own = user.copy("dsp_scale2");
    shipped.copy("dsp_scale2");
    shipped.copy("dsp_offset1");

    DspPluginHost loader(settings, dsp, {user.folder(), shipped.folder(), user.folder()});
    const std::vector<DspPlugin*> plugins = loader.getPlugins();
    ASSERT_EQ(plugins.size(), 2U);
    EXPECT_EQ(plugins[0]->path(), text(own));
    EXPECT_EQ(plugins[1]->path(), text(shipped.path() + "/dsp_offset1.so"));
}

TEST_F(PluginHostTest, WithoutPluginsTheSettingIsWrittenEmpty) {
    settings.setString(kSettingKey, u"/gone/dsp_old.so");
    {
        DspPluginHost loader(settings, dsp, {u"/nonexistent/kestrova/plugins", u""});
        EXPECT_TRUE(loader.getPlugins().empty());
        EXPECT_FALSE(loader.runMenuCommand(DspPluginHost::kFirstMenuCommand));
    }
    EXPECT_TRUE(settings.contains(kSettingKey));
    EXPECT_EQ(settings.getString(kSettingKey), EString());
}

TEST_F(PluginHostTest, EnablingTwiceAddsOnceAndInitialisesOnce) {
    PluginFolder folder;
    Probe probe(folder.copy("dsp_scale2"));
    ASSERT_TRUE(probe.valid());
    DspPluginHost loader(settings, dsp, {folder.folder()});
    DspPlugin* plugin = pluginNamed(loader, "dsp_scale2.so");
    ASSERT_NE(plugin, nullptr);

    struct Step {
        bool enable;
        std::size_t chainLength;
    };
    const Step steps[] = {{true, 1}, {true, 1}, {false, 0}, {false, 0}, {true, 1}};
    for (const Step& step : steps) {
        plugin->setEnabled(step.enable);
        EXPECT_EQ(plugin->isEnabled(), step.enable);
        EXPECT_EQ(dsp.plugins().size(), step.chainLength);
    }
    EXPECT_EQ(probe.calls(Probe::Init), 1);
    EXPECT_EQ(processTens(dsp), 20);
}

TEST_F(PluginHostTest, TheChainFollowsTheEnablingOrder) {
    struct Case {
        std::vector<std::string> enabled;
        std::int16_t fromTen;
    };
    const Case cases[] = {
        {{"dsp_offset1.so", "dsp_scale2.so"}, 22},
        {{"dsp_scale2.so", "dsp_offset1.so"}, 21},
        {{"dsp_scale2.so"}, 20},
        {{}, 10},
    };
    PluginFolder folder;
    folder.copy("dsp_scale2");
    folder.copy("dsp_offset1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromTen);
        {
            DspPluginHost loader(settings, dsp, {folder.folder()});
            for (const std::string& name : c.enabled) {
                pluginNamed(loader, name)->setEnabled(true);
            }
            EXPECT_EQ(processTens(dsp), c.fromTen);
        }
        settings.setString(kSettingKey, u"");
    }
}

TEST_F(PluginHostTest, MenuCommandsEnableAndConfigureByPosition) {
    PluginFolder folder;
    Probe offset(folder.copy("dsp_offset1"));
    folder.copy("dsp_scale2");
    ASSERT_TRUE(offset.valid());
    DspPluginHost loader(settings, dsp, {folder.folder()});
    const std::vector<DspPlugin*> plugins = loader.getPlugins();
    ASSERT_EQ(plugins.size(), 2U);
    constexpr int first = DspPluginHost::kFirstMenuCommand;

    EXPECT_TRUE(loader.runMenuCommand(first + 2)); // enable the second
    EXPECT_TRUE(plugins[1]->isEnabled());
    EXPECT_TRUE(loader.runMenuCommand(first + 2)); // and disable it again
    EXPECT_FALSE(plugins[1]->isEnabled());
    EXPECT_TRUE(loader.runMenuCommand(first + 1)); // configure the first
    plugins[0]->waitForThread();
    EXPECT_EQ(offset.calls(Probe::Configure), 1);
    for (const int outside : {first - 1, first + 4, first + 5}) {
        EXPECT_FALSE(loader.runMenuCommand(outside)) << outside;
    }
}

TEST_F(PluginHostTest, EnabledPluginsAreEnabledAgainAtTheNextStartInTheSettingsOrder) {
    PluginFolder folder;
    const std::string scale = folder.copy("dsp_scale2");
    const std::string offset = folder.copy("dsp_offset1");
    {
        DspPluginHost loader(settings, dsp, {folder.folder()});
        pluginNamed(loader, "dsp_scale2.so")->setEnabled(true);
        pluginNamed(loader, "dsp_offset1.so")->setEnabled(true);
    }
    // Written in load order, whatever the enabling order was.
    EXPECT_EQ(settings.getString(kSettingKey), text(offset + "," + scale));
    EXPECT_TRUE(dsp.plugins().empty());

    struct Case {
        std::string setting;
        std::int16_t fromTen;
        std::string writtenBack;
    };
    const Case cases[] = {
        {offset + "," + scale, 22, offset + "," + scale},
        {scale + "," + offset, 21, offset + "," + scale},
        {"/gone/dsp_old.so," + scale + "," + scale, 20, scale},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        settings.setString(kSettingKey, text(c.setting));
        {
            DspPluginHost loader(settings, dsp, {folder.folder()});
            // Before any sound plays, the listed plug-ins are in the chain.
            EXPECT_EQ(processTens(dsp), c.fromTen);
        }
        EXPECT_EQ(settings.getString(kSettingKey), text(c.writtenBack));
    }
}

TEST_F(PluginHostTest, APluginKeepingHalfTheFramesHalvesTheBlock) {
    PluginFolder folder;
    folder.copy("dsp_half");
    DspPluginHost loader(settings, dsp, {folder.folder()});
    ASSERT_EQ(loader.getPlugins().size(), 1U);
    loader.getPlugins()[0]->setEnabled(true);

    struct Case {
        int bytes;
        int kept;
    };
    // Frames are four bytes; half of 1025 frames is 512.
    const Case cases[] = {{4096, 2048}, {4100, 2048}, {4102, 2048}, {8, 4}, {4, 0}};
    std::vector<std::int16_t> block(2100);
    for (const Case& c : cases) {
        EXPECT_EQ(dsp.process(block.data(), c.bytes), c.kept) << c.bytes;
    }
}

// Holds a configuration call open until the test lets it go.
struct HeldDialog {
    WaitSupport::Gate opened;
    WaitSupport::Gate closed;
    std::atomic<std::thread::id> thread{};

    static void hold(void* context) {
        auto* self = static_cast<HeldDialog*>(context);
        self->thread.store(std::this_thread::get_id());
        self->opened.open();
        self->closed.waitOpen();
    }
};

TEST_F(PluginHostTest, ConfigureRunsOnThePluginsOwnThreadOneDialogAtATime) {
    PluginFolder folder;
    Probe probe(folder.copy("dsp_scale2"));
    ASSERT_TRUE(probe.valid());
    HeldDialog dialog;
    probe.setConfigureHook(&HeldDialog::hold, &dialog);
    DspPluginHost loader(settings, dsp, {folder.folder()});
    DspPlugin* plugin = loader.getPlugins().at(0);

    plugin->configure();
    ASSERT_TRUE(dialog.opened.waitOpen());
    EXPECT_NE(dialog.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(probe.calls(Probe::Init), 1);

    plugin->configure(); // the dialog is still open: nothing happens
    dialog.closed.open();
    plugin->waitForThread();
    EXPECT_EQ(probe.calls(Probe::Configure), 1);

    plugin->configure(); // closed now: a new one opens
    plugin->waitForThread();
    EXPECT_EQ(probe.calls(Probe::Configure), 2);
    EXPECT_EQ(probe.calls(Probe::Init), 1);
    EXPECT_FALSE(plugin->isEnabled());
}

TEST_F(PluginHostTest, ShutdownQuitsEveryLoadedPluginOnceUsedOrNot) {
    PluginFolder folder;
    Probe used(folder.copy("dsp_scale2"));
    Probe unused(folder.copy("dsp_offset1"));
    ASSERT_TRUE(used.valid() && unused.valid());
    {
        DspPluginHost loader(settings, dsp, {folder.folder()});
        pluginNamed(loader, "dsp_scale2.so")->setEnabled(true);
        EXPECT_EQ(processTens(dsp), 20);
        EXPECT_EQ(used.calls(Probe::Quit), 0);
    }
    EXPECT_EQ(used.calls(Probe::Quit), 1);
    EXPECT_EQ(unused.calls(Probe::Quit), 1);
    EXPECT_EQ(used.calls(Probe::Init), 1);
    EXPECT_EQ(unused.calls(Probe::Init), 0);
    EXPECT_EQ(unused.calls(Probe::Modify), 0);
    EXPECT_TRUE(dsp.plugins().empty());
}

TEST_F(PluginHostTest, ShuttingDownWhileTheSoundStillPlaysIsSafe) {
    PluginFolder folder;
    folder.copy("dsp_scale2");
    folder.copy("dsp_offset1");
    settings.setString(kSettingKey,
                       text(folder.path() + "/dsp_scale2.so," + folder.path() + "/dsp_offset1.so"));
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    auto loader =
        std::make_unique<DspPluginHost>(settings, dsp, std::vector<EString>{folder.folder()});
    std::thread output([&] {
        std::vector<std::int16_t> block(1024, 3);
        while (!stop.load()) {
            dsp.process(block.data(), 2048);
            blocks.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + WaitSupport::kPatience;
    while (blocks.load() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // The plug-ins leave the chain before they quit and unload; a block still
    // inside one would crash in unmapped code.
    loader.reset();
    const long after = blocks.load();
    while (blocks.load() < after + 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stop.store(true);
    output.join();
    EXPECT_GE(blocks.load(), after + 10);
    EXPECT_TRUE(dsp.plugins().empty());
}

} // namespace
