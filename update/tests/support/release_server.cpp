#include "support/release_server.hpp"

#include <stdlib.h>

namespace glenvare::testing {

ReleaseServer::ReleaseServer(const std::filesystem::path& work, const std::filesystem::path& root)
    : work_(work),
      server_(std::string(GLENVARE_TEST_SUPPORT_DIR) + "/release_server.py", {work.string(), root.string()}) {
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);  // a proxy of the environment never sees the test server
}

}  // namespace glenvare::testing
