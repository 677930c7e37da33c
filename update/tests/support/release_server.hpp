#pragma once
// The HTTPS release server of the launcher's tests: Debian's Python serving
// a folder on 127.0.0.1 with a certificate of a CA made for the run (see
// release_server.py for its special paths).

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace glenvare::testing {

class ReleaseServer {
 public:
  // Serves the files of `root`; the CA and keys go into `work`.
  ReleaseServer(const std::filesystem::path& work, const std::filesystem::path& root);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + "/" + path; }
  std::filesystem::path ca_file() const { return work_ / "ca.pem"; }

 private:
  std::filesystem::path work_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  unsigned short port_ = 0;
};

}  // namespace glenvare::testing
