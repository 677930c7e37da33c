#pragma once

// The local folder scheme: app://<host>/<path> answered from the folder the
// game mapped to <host>, never from outside it.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorlin/engine.hpp"

namespace qrl {

// Host names to folders; one per process in the program, one per test in
// the tests. Thread-safe.
class LocalHostTable {
 public:
  // Maps the host (ASCII-lower-cased) to the folder made weakly canonical;
  // a folder that cannot be normalised is ignored.
  void Map(std::string_view host, std::string_view folder);
  std::optional<std::filesystem::path> Find(std::string_view host) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> hosts_;
};

LocalHostTable& ProcessLocalHostTable();
void MapLocalHost(std::string_view host, std::string_view folder);

// One request, answered by the rules of the scheme.
LocalResponse AnswerLocalRequest(const LocalHostTable& table, const LocalRequest& request);

struct ResolvedPath {
  enum class Kind { kFile, kNotFound, kForbidden, kFolderWithoutSlash };
  Kind kind = Kind::kNotFound;
  std::filesystem::path file;
};
ResolvedPath ResolveLocalPath(const std::filesystem::path& folder, const std::filesystem::path& relative,
                              bool endsWithSlash);

bool IsWithinRoot(const std::filesystem::path& folder, const std::filesystem::path& path);
std::string MimeTypeForPath(const std::filesystem::path& path);
std::string AsciiLower(std::string_view text);
// Percent-decoding of a URL path: every escape but those of control
// characters; the raw text when the result is not UTF-8.
std::string DecodeUrlPath(std::string_view raw);

}  // namespace qrl
