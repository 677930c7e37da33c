#pragma once
// The texts and progress rows of the body-tracking model dialog: what its
// asking, progress and failure views show of the hub's model list. The
// dialog's drawing lays these out; the frame loop applies its `Action`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brivane/pose.hpp"

namespace brivane::ui::body_models {

// The button pressed in one frame of the dialog.
enum class Action : std::uint8_t { Download, Cancel, CancelDownload, Retry, TurnOff };

// Megabytes (of 1,000,000 bytes) with one decimal and " MB": "27.3 MB".
std::string mb(std::uint64_t bytes);

// The asking view's texts. When the hub has no address for a missing file
// (its models folder names none), a download cannot start: the texts say
// so and where to name one, and the view offers no download.
struct AskTexts {
  std::string intro;               // the line above the file list
  std::vector<std::string> files;  // one "•  label, size, from host" per missing file
  std::string kept;                // where the files are kept, or where to name their addresses
  bool downloadable = true;        // every missing file has an address
};
AskTexts ask_texts(const records::BodyTrackingModels& models);

inline constexpr char kAskTitle[] = "Download body tracking models?";
inline constexpr char kNoSourceTitle[] = "Body tracking models missing";
// The file in the models folder that names each file's address.
inline constexpr char kSourcesFile[] = "sources.json";
inline constexpr char kAfterDownload[] = "After that, body tracking runs entirely on this computer.";
inline constexpr char kFailedTitle[] = "The download failed";
inline constexpr char kNoReason[] = "No reason was given.";
inline constexpr char kFirewall[] = "A firewall or proxy may be blocking it.";
inline constexpr char kProgressTitle[] = "Downloading body tracking models";

// The failure view's reason: the hub's error, else `kNoReason`.
std::string failure_reason(const records::BodyTrackingModels& models);

// One progress bar: a label with the bytes done and expected.
struct ProgressRow {
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const ProgressRow&) const = default;
};
// The bar's filled share: done / total at most 1, and 0 without a total.
float filled(const ProgressRow& row);
// "done / total" in megabytes: "1.5 MB / 27.3 MB".
std::string amounts(const ProgressRow& row);

// The progress view: one row per file, an "Overall" row under two rows or
// more, and the host the current file comes from.
struct Progress {
  std::vector<ProgressRow> rows;
  std::optional<ProgressRow> overall;
  std::optional<std::string> source;  // shown as "From <host>"
};
Progress progress(const records::BodyTrackingModels& models);

}  // namespace brivane::ui::body_models
