#pragma once
// The model files of body tracking: the built-in table of the person
// detectors and pose models, the checks that tell whether a file in the
// models folder is the expected one, and the file of download addresses.
//
// The table holds each file's name, size, input size and archive member.
// Where each file is downloaded from and its SHA-256 are not built in: they
// come from an addresses file (see `read_addresses`), so an entry without
// one is never downloaded and never matches a file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/skeleton.hpp"

namespace harlen::pose::model {

// The keypoint layout of a pose model.
using SkeletonId = skeleton::Skeleton;

struct PoseKind {
  SkeletonId skeleton = SkeletonId::Halpe26;
  bool operator==(const PoseKind&) const = default;
};
struct DetectorKind {
  bool operator==(const DetectorKind&) const = default;
};
using ModelKind = std::variant<PoseKind, DetectorKind>;

struct InputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const InputSize&) const = default;
};

struct ModelSpec {
  std::string name;    // also the stem of the file name
  std::string url;     // HTTPS address of the file, or of the zip holding it
  std::string sha256;  // of the file as stored (for an archive: of the member)
  std::string license;
  std::optional<std::string> archive_member;
  std::uint64_t size = 0;  // exact size of the stored file
  InputSize input;         // the network takes 1 x 3 x height x width
  ModelKind kind;

  // "<name>.onnx".
  std::string file_name() const { return name + ".onnx"; }
  std::filesystem::path path_in(const std::filesystem::path& dir) const { return dir / file_name(); }

  bool operator==(const ModelSpec&) const = default;
};

// The built-in entries, without addresses or digests.
std::span<const ModelSpec> table();

// The built-in entry of that exact name.
std::optional<ModelSpec> find(std::string_view name);

std::expected<SkeletonId, Error> skeleton(const ModelSpec& model_spec);
std::expected<void, Error> expect_detector(const ModelSpec& model_spec);

// Lower-case hexadecimal, first byte first.
std::string hex(std::span<const std::uint8_t, 32> digest);
// The SHA-256 of the bytes, as `hex` writes it.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Whether two digests are equal, ASCII letters compared without case.
bool same_digest(std::string_view a, std::string_view b);

std::expected<void, Error> verify(const ModelSpec& model_spec, std::span<const std::uint8_t> bytes);
std::expected<void, Error> check_sha256(const ModelSpec& model_spec, std::string_view digest_hex, std::uint64_t count);

// The whole model file, only when its size and SHA-256 are the entry's.
std::expected<std::vector<std::uint8_t>, Error> read_verified(const ModelSpec& model_spec, const std::filesystem::path& dir);

// Where one entry is downloaded from, and the digest of its stored file;
// `size`, when given, replaces the built-in size, so that an address may
// name other bytes than the published file and still describe them whole;
// it is held to what a download can hold (kMaxModelBytes), and a download
// of any other size is refused like one of another digest.
struct ModelAddress {
  std::string url;
  std::string sha256;
  std::optional<std::uint64_t> size;
  bool operator==(const ModelAddress&) const = default;
};
// By entry name.
using Addresses = std::map<std::string, ModelAddress>;

// The most a model file may be: what one download's body may hold.
inline constexpr std::uint64_t kMaxModelBytes = 536'870'912;

// Reads a JSON object from entry names to {"url": ..., "sha256": ...,
// optionally "size": ...}.
// Unknown names, digests that are not 64 hexadecimal digits, and sizes of 0
// or above kMaxModelBytes are refused, and so is a file that is no regular
// file (a folder, a FIFO: never waited on) or is larger than 1 MiB.
std::expected<Addresses, Error> read_addresses(const std::filesystem::path& file);

// The built-in table with the addresses filled in by name.
std::vector<ModelSpec> table_with(const Addresses& addresses);

// The entry of that name from the given table.
std::optional<ModelSpec> find_in(std::span<const ModelSpec> entries, std::string_view name);

}  // namespace harlen::pose::model
