#pragma once
// Real Windows executables for the launcher's tests: built with the mingw-w64
// cross compiler (with a version resource from windres), signed with
// osslsigncode under a certificate authority made here with OpenSSL.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glenvare/files.hpp"

namespace glenvare::testing {

// The subject every test publisher certificate carries, and the pin of its
// DER encoding that the test build of the launcher is built with.
inline constexpr const char* kTestPublisher = "Glenvare Test Publisher";

// The name of the first missing tool, when the cross tools are not installed.
std::optional<std::string> missing_pe_tools();

// A certificate and its private key as PEM files.
struct Signer {
  fs::path cert;
  fs::path key;
};

// A root certificate authority whose certificate is the trust roots file.
struct TestCa {
  fs::path roots;
  fs::path key;

  // A new authority in the folder.
  static TestCa make(const fs::path& dir, const std::string& name = "Glenvare Test Root");
  // The authority kept in the folder, made on first use; safe to call from
  // several test processes at once.
  static TestCa shared(const fs::path& dir);

  enum class Usage { code_signing, server, time_stamping };

  // A leaf certificate issued by this authority, valid from `from` to `until`
  // seconds from now.
  Signer issue(const fs::path& dir, const std::string& name, const std::string& subject = kTestPublisher,
               Usage usage = Usage::code_signing, long from = -3600, long until = 2 * 86400) const;
};

// Version strings of a test executable's resource.
using VersionStrings = std::map<std::string, std::string>;

// The strings an update package of that version carries.
VersionStrings package_strings(const std::string& version);

// Builds "<name>.exe" in the folder: a PE32+ x64 program with a version
// resource of these strings in the table "040904B0" (none when empty), and
// `extra_table` as a first, other-language table that the translation does
// not select.
fs::path build_pe(const fs::path& dir, const std::string& name, const VersionStrings& strings,
                  const VersionStrings& extra_table = {});

// A time-stamping authority's certificate and key, and the time it stamps.
struct Stamp {
  Signer tsa;
  fs::path roots;  // the authority that issued it
  long at = 0;     // Unix time
};

// osslsigncode: signs `in` into `out` with SHA-256, with an RFC 3161
// timestamp when a stamp is given.
void sign_pe(const fs::path& in, const fs::path& out, const Signer& signer, const Stamp* stamp = nullptr);

std::vector<unsigned char> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes);

}  // namespace glenvare::testing
