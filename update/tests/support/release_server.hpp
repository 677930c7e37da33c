#pragma once
// The HTTPS release server of the launcher's tests: Debian's Python serving
// a folder on 127.0.0.1 with a certificate of a CA made for the run (see
// release_server.py for its special paths).

#include <filesystem>
#include <string>

#include "brivane/testing/script_server.hpp"

namespace glenvare::testing {

class ReleaseServer {
 public:
  // Serves the files of `root`; the CA and keys go into `work`.
  ReleaseServer(const std::filesystem::path& work, const std::filesystem::path& root);

  // "https://127.0.0.1:<port>"
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
  std::string url(const std::string& path) const { return origin() + "/" + path; }
  std::filesystem::path ca_file() const { return work_ / "ca.pem"; }

 private:
  std::filesystem::path work_;
  brivane::testing::ScriptServer server_;
};

}  // namespace glenvare::testing
