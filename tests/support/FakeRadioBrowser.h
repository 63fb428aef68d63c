#pragma once

#include "tests/support/LocalHttpServer.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// A stand-in for a mirror of the radio-browser station directory on
// 127.0.0.1, answering the XML interface from recorded answers in a folder
// (tests/data/radio-browser): "/xml/servers", "/xml/stations/topclick/N",
// "/xml/tags", "/xml/countries", "/xml/stations/bytag/TAG" and
// "/xml/stations/search?..." by tag, countrycode or name (an empty result
// where nothing is recorded), and the click "/json/url/UUID". A test may
// replace the answer to every request whose path starts with a prefix (a
// malformed or huge answer, one that never comes). Its stand-alone twin for
// runs by hand and screenshots is fake_radio_browser.py beside it.
//
// Threads: the test configures and inspects; the server's thread answers.
// mutex_ guards everything below it.
class FakeRadioBrowser {
public:
    explicit FakeRadioBrowser(std::string answersFolder);
    ~FakeRadioBrowser();
    FakeRadioBrowser(const FakeRadioBrowser&) = delete;
    FakeRadioBrowser& operator=(const FakeRadioBrowser&) = delete;

    [[nodiscard]] bool start();
    // "http://127.0.0.1:<port>": the "Directory/Server" value, and what
    // "@SELF@" in the recorded server list stands for.
    [[nodiscard]] std::string base() const;

    // "/xml/servers" lists these names instead of the recorded list.
    void setServers(const std::vector<std::string>& names);
    // What "@STATION@" in the recorded answers stands for.
    void setStationAddress(std::string address);
    // Every request whose target starts with prefix gets reply.
    void override(std::string prefix, Reply reply);

    // The request targets received so far, in order.
    [[nodiscard]] std::vector<std::string> targets() const;
    // How many clicks arrived for the station.
    [[nodiscard]] int clicks(const std::string& uuid) const;
    [[nodiscard]] std::vector<RecordedRequest> requests() const { return http_.requests(); }
    [[nodiscard]] bool waitForRequests(std::size_t n) const { return http_.waitForRequests(n); }

    // The recorded answer file's text, placeholders filled in.
    [[nodiscard]] std::string recorded(const std::string& name) const;

private:
    Reply answer(const RecordedRequest& request);
    [[nodiscard]] std::string answerFor(const std::string& target) const;

    const std::string folder_;
    LocalHttpServer http_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> servers_;
    std::string station_ = "http://127.0.0.1:9/none";
    std::vector<std::pair<std::string, Reply>> overrides_;
    std::map<std::string, int> clicks_;
};

// An XML 200 answer as the directory sends it.
[[nodiscard]] std::string xmlAnswer(std::string_view body);

} // namespace TestSupport
