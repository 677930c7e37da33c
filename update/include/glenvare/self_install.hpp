#pragma once
// The install root's own copy of the launcher: its Windows side
// "GlenvareLauncher.exe" (what makes it genuine, and its replacement through
// a verified repair copy) and this system's program "GlenvareLauncher"
// beside it.

#include <string>
#include <string_view>

#include "glenvare/files.hpp"

namespace glenvare {

inline constexpr const char* kIncorrectLauncher = "incorrect V1 launcher identity";

// The build record a launcher executable carries: this marker, then one JSON
// object ({"path": ..., "main": ..., "settings": {"arch": ...}}) and a NUL.
inline constexpr std::string_view kBuildRecordMarker = "\x7fGLENVARE-BUILD-RECORD\x01";

// The record for a launcher build, as the build embeds it.
std::string build_record(std::string_view path, std::string_view main, std::string_view arch);

// A PE32+ executable for x64, from its headers.
Status inspect_launcher_headers(const File& file);

// Open, PE32+ x64, signed by the expected publisher, with the launcher's
// build record.
Result<File> authenticate_launcher(const Root& root, const fs::path& path);

// True when a launcher that failed with this error may be replaced.
bool replaceable_launcher(const Error& error, bool missing);

// This system's launcher program in the root, beside its Windows side.
inline constexpr const char* kLauncherProgram = "GlenvareLauncher";

// The root's two launcher files, open.
struct InstalledLauncher {
  File windows_side;
  File program;
};

// Makes sure the root holds the launcher. The running launcher is the
// program `source` with its genuine Windows side beside it (else that
// side's error is the result). The root's Windows side is kept when genuine
// and replaced by the running one's when its failure allows it; the root's
// program is kept when it is the running one or holds its bytes, and
// replaced by it otherwise (a missing or different copy). The results stay
// open.
Result<InstalledLauncher> ensure_launcher(const Root& root, const fs::path& source);

}  // namespace glenvare
