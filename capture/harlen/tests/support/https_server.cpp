/*
 * Runs https_server.py through a ScriptServer with two folders as its arguments, builds URLs from
 * its port, and sets the environment for downloads from it.
 */
#include "support/https_server.hpp"

#include <stdlib.h>

namespace harlen::testing {

HttpsServer::HttpsServer(const std::filesystem::path& work, const std::filesystem::path& root)
    : work_(work), server_(std::string(HARLEN_TEST_SUPPORT_DIR) + "/https_server.py", {work.string(), root.string()}) {}

// The path comes without a leading slash, as one is added here.
std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
}

// Call this before other threads start: setenv can race with getenv.
void trust_test_ca(const std::filesystem::path& ca_file) {
  ::setenv("CURL_CA_BUNDLE", ca_file.c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);  // a proxy of the environment never sees the test server
}

}  // namespace harlen::testing
