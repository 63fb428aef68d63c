#include "tests/support/PrivatePulse.h"

#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace TestSupport {

PrivatePulse::~PrivatePulse() {
    server_.stop();
    if (environmentSet_) {
        if (hadServer_) {
            setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<std::string> PrivatePulse::environment() const {
    return {"PULSE_SERVER=" + server(), "XDG_RUNTIME_DIR=" + folder_ + "/runtime",
            "HOME=" + folder_};
}

bool PrivatePulse::start(const std::vector<std::string>& sinkNames) {
    std::vector<NullSink> sinks;
    for (const std::string& name : sinkNames) {
        sinks.push_back({name, name});
    }
    return start(sinks);
}

bool PrivatePulse::start(const std::vector<NullSink>& sinks) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-pulse-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "no scratch folder";
        return false;
    }
    folder_ = pattern;
    const std::string runtime = folder_ + "/runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    socket_ = runtime + "/native";

    // No daemon, no idle exit, no configuration files: only the modules
    // named here, so that the machine's own sound setup plays no part.
    std::vector<std::string> args = {"-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disallow-exit",
                                     "--log-target=stderr"};
    for (const NullSink& sink : sinks) {
        // Quoted twice: the module's argument, then the property's value.
        args.push_back("-L");
        args.push_back("module-null-sink sink_name=" + sink.name +
                       " sink_properties=\"device.description='" + sink.description + "'\"");
    }
    args.push_back("-L");
    args.push_back("module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1");
    const std::string log = folder_ + "/pulse.log";
    if (!server_.start("/usr/bin/pulseaudio", args, environment(), log)) {
        error_ = "cannot start /usr/bin/pulseaudio";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool answering = false;
    while (!answering && server_.running() && std::chrono::steady_clock::now() < deadline) {
        answering = runChild("/usr/bin/pactl", {"info"}, environment()).exitCode == 0;
        if (!answering) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!answering) {
        error_ = "pulseaudio did not answer:\n" + fileText(log);
        return false;
    }
    const char* oldServer = std::getenv("PULSE_SERVER");
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    hadServer_ = oldServer != nullptr;
    hadRuntime_ = oldRuntime != nullptr;
    oldServer_ = hadServer_ ? oldServer : "";
    oldRuntime_ = hadRuntime_ ? oldRuntime : "";
    setenv("PULSE_SERVER", server().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    environmentSet_ = true;
    return true;
}

bool PrivatePulse::recordMonitor(const std::string& sink, const std::string& file,
                                 BackgroundProcess& recorder) const {
    return recorder.start("/usr/bin/parec",
                          {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=44100",
                           "--channels=2", "--latency-msec=10", file},
                          environment(), file + ".log");
}

std::vector<std::string> PrivatePulse::sinksPlayedTo() const {
    // "index<TAB>name<TAB>..." and "index<TAB>sink index<TAB>...".
    const auto columns = [](const std::string& line) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (start <= line.size()) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        return fields;
    };
    const auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            all.push_back(text.substr(start, end - start));
        }
        return all;
    };
    std::map<std::string, std::string> sinkNames;
    for (const std::string& line :
         lines(runChild("/usr/bin/pactl", {"list", "short", "sinks"}, environment()).out)) {
        const auto fields = columns(line);
        if (fields.size() >= 2) {
            sinkNames[fields[0]] = fields[1];
        }
    }
    std::vector<std::string> played;
    for (const std::string& line :
         lines(runChild("/usr/bin/pactl", {"list", "short", "sink-inputs"}, environment()).out)) {
        const auto fields = columns(line);
        if (fields.size() >= 2) {
            const auto name = sinkNames.find(fields[1]);
            played.push_back(name != sinkNames.end() ? name->second : "sink #" + fields[1]);
        }
    }
    return played;
}

} // namespace TestSupport
