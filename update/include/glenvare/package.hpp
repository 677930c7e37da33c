#pragma once
// Verification of an update package: its exact size and SHA-256 from the
// signed manifest, its publisher, and the strings of its version resource.

#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "glenvare/feed.hpp"
#include "glenvare/files.hpp"

namespace glenvare {

class ByteSource;

// The strings of an executable's version resource, from the string table of
// its first translation.
class VersionResource {
 public:
  virtual ~VersionResource() = default;
  virtual Result<std::map<std::string, std::string>> strings(const ByteSource& image) = 0;
  // Opens the file once and reads its strings.
  Result<std::map<std::string, std::string>> strings(const fs::path& file);
};

// A reader that finds no version resource in any file.
class NoVersionResource final : public VersionResource {
 public:
  using VersionResource::strings;
  Result<std::map<std::string, std::string>> strings(const ByteSource& image) override;
};

// The process-wide reader: the PE reader until a test installs another.
VersionResource& version_resource();
void set_version_resource(std::shared_ptr<VersionResource> reader);

// `trusted`, then "FileDescription", "ProductName" and "ProductVersion" of
// the version resource, each at most 1024 characters and read up to its
// first NUL, must be the update package's texts. Every check reads the same
// open bytes: those of the pinned copy, or of the file opened once.
Status trusted_package(const Root& root, const ByteSource& bytes, const fs::path& name, std::string_view version);
Status trusted_package(const Root& root, const PinnedFile& package, std::string_view version);
Status trusted_package(const Root& root, const fs::path& path, std::string_view version);

// The bytes' size and SHA-256 equal the manifest's, then `trusted_package`.
// A stop request ends the hashing with "operation cancelled".
Status verified(const Root& root, std::stop_token stop, const ByteSource& bytes, const fs::path& name,
                const Manifest& m);
Status verified(const Root& root, std::stop_token stop, const PinnedFile& package, const Manifest& m);
Status verified(const Root& root, std::stop_token stop, const fs::path& path, const Manifest& m);

}  // namespace glenvare
