#pragma once
// An HTTPS file server on 127.0.0.1 for download tests: Debian's Python
// serving a folder with a certificate of a CA made for the run (see
// https_server.py for its special paths).

#include <filesystem>
#include <string>

#include "brivane/testing/script_server.hpp"

namespace harlen::testing {

class HttpsServer {
 public:
  // Serves the files of `root`; the CA and keys go into `work`.
  HttpsServer(const std::filesystem::path& work, const std::filesystem::path& root);

  unsigned short port() const { return server_.port(); }
  // "https://127.0.0.1:<port>/" followed by the path.
  std::string url(const std::string& path) const;
  std::filesystem::path ca_file() const { return work_ / "ca.pem"; }

 private:
  std::filesystem::path work_;
  brivane::testing::ScriptServer server_;
};

// Points the download client at the test CA for the rest of the process.
void trust_test_ca(const std::filesystem::path& ca_file);

}  // namespace harlen::testing
