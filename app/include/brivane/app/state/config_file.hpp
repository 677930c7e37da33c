#pragma once
// Putting the settings file on disk.
//
// The file is never edited in place: its new content goes to a temporary
// file beside it (".config.toml.0a3f19c2.tmp"), which is flushed to the disk
// and renamed over the target, and then the folder is flushed too, so that
// after a crash or a power cut the file holds either the old or the new
// settings, whole. Backups ("config.pre-0.3.1.toml", then
// "config.pre-0.3.1.1.toml", ...) are created only under a name that no file
// has yet, and are flushed the same way; an existing backup is never touched.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "brivane/config/root.hpp"

namespace brivane::state {

// The log target of the settings store and its files.
inline constexpr std::string_view kConfigLogTarget = "brivane::state::config";

// The nonce of a temporary file name: the low 32 bits of `now` in
// nanoseconds since the Unix epoch (0 before the epoch), exclusive-or a
// process-wide counter that starts at 0 and counts every call, so that two
// calls at one clock reading still differ.
std::uint32_t generate_id(std::chrono::system_clock::time_point now);
std::uint32_t generate_id();

// The temporary file beside `target`: "." + the target's file name (its
// undisplayable bytes replaced; "config.toml" when the path names no file) +
// "." + eight lower-case hex digits of `nonce` + ".tmp".
std::filesystem::path temp_path(const std::filesystem::path& target, std::uint32_t nonce);

// The backup name number `n` beside `target`: n = 0 gives
// "<stem>.pre-<version>.<ext>", n > 0 "<stem>.pre-<version>.<n>.<ext>"
// ("config" and "toml" when the name has no stem or extension).
std::filesystem::path backup_path(const std::filesystem::path& target, unsigned n);

// Replaces the file at `target` with exactly `bytes`: temporary file, write
// all, flush, close, rename over the target, flush the folder. On a failure
// before the rename the temporary file is removed and the target is as it
// was. Gives the failing step's error.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to the first backup name of `target` that no file has
// (created exclusively), flushes it and the folder, and gives its path. A
// backup that could not be written whole is removed again.
std::expected<std::filesystem::path, std::error_code> write_backup(const std::filesystem::path& target,
                                                                   std::string_view bytes);

// Saves the settings at `path`: creates the missing folders, writes the
// settings file's text, replaces the file with write_atomic. Every failure is
// logged as a warning ("failed to create config dir ...", "failed to
// serialize config: ...", "failed to write ...") and given back with the
// logged text.
std::expected<void, std::string> save_to(const std::filesystem::path& path, const config::BrivaneConfig& settings);

// The whole content of a file, or why it could not be read (a missing file
// gives std::errc::no_such_file_or_directory).
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

}  // namespace brivane::state
