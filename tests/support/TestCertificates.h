#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// A throwaway certificate authority and one server certificate signed by it,
// as PEM files, for https tests.
struct TestCertificates {
    std::string caFile;          // the authority's certificate
    std::string certificateFile; // the server's certificate
    std::string keyFile;         // the server's private key
};

// Makes the files in folder. The server certificate holds names as its
// subject alternative names: IP addresses where they parse as such, else DNS
// names. Valid from an hour ago for a day. False when OpenSSL or the files fail.
[[nodiscard]] bool createTestCertificates(const std::string& folder,
                                          const std::vector<std::string>& names,
                                          TestCertificates& out);

} // namespace TestSupport
