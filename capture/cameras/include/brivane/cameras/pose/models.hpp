#pragma once
// The hub's model manager: the model files of each pose-model choice in the
// models folder, their download on the user's request (never on its own),
// loading the networks on a thread of their own, the load state the live
// workers, the clip queue and the web routes see, and letting them go.
//
// Every choice needs two files: its pose model and the person detector
// "yolox-tiny". Downloads run on a "pose-download" thread, loads on a
// "pose-models:<choice>" thread; neither is joined, both hold only shared
// state, so the manager may go away while they wind down.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/body_tracking_values.hpp"
#include "brivane/cameras/pose/estimate.hpp"
#include "brivane/cameras/pose/track.hpp"
#include "brivane/pose.hpp"
#include "harlen/error.hpp"
#include "harlen/pose/download.hpp"
#include "harlen/pose/model.hpp"
#include "harlen/pose/runtime.hpp"

namespace brivane::cameras::pose {

using config::PoseModel;
using harlen::pose::model::ModelSpec;
using harlen::pose::download::CancelFlag;
using harlen::pose::download::DownloadProgress;

// What loading reads to build the networks of a choice.
using harlen::pose::PoseConfig;

// The loaded networks of one choice (its pose model and the person
// detector) as the manager and its users reach them: the pose library's
// loaded models behind `runtime_loader`, or a test's own. Every operation
// only reads them (they are forked, never run), so any number of threads
// may call them at once.
class Networks {
 public:
  virtual ~Networks() = default;
  // A copy that shares the weights and has its own inference state.
  virtual std::expected<std::unique_ptr<Networks>, harlen::Error> fork() const = 0;
  // A live tracker over a fork of these networks, keeping its own copy of
  // the configuration.
  virtual std::expected<std::unique_ptr<Estimate>, harlen::Error> tracker(const PoseConfig& config) const = 0;
  // The pose on every frame of a recorded clip (the camera's ".avi").
  virtual std::expected<PoseTrack, harlen::Error> analyze_clip(const std::filesystem::path& clip,
                                                              const PoseConfig& config) const = 0;
};

// Builds the networks of a choice from the models folder.
using Loader =
    std::function<std::expected<std::unique_ptr<Networks>, harlen::Error>(const std::filesystem::path& dir,
                                                                         const PoseConfig& config)>;

// Loads the networks of the pose library.
Loader runtime_loader();

// The loaded networks, shared by every worker that forks them. A fork takes
// no lock: forks made at once never wait for each other.
class Shared {
 public:
  explicit Shared(std::unique_ptr<const Networks> models) : models_(std::move(models)) {}
  std::expected<std::unique_ptr<Networks>, harlen::Error> fork() const { return models_->fork(); }

 private:
  std::unique_ptr<const Networks> models_;
};

// The load state of one choice.
struct ModelState {
  enum class Kind : std::uint8_t { Loading, Missing, Ready, Failed };
  Kind kind = Kind::Loading;
  std::shared_ptr<Shared> ready;  // with Ready
  std::string error;              // with Failed

  static ModelState loading() { return {Kind::Loading, nullptr, {}}; }
  static ModelState missing() { return {Kind::Missing, nullptr, {}}; }
  static ModelState failed(std::string text) { return {Kind::Failed, nullptr, std::move(text)}; }
  static ModelState loaded(std::shared_ptr<Shared> s) { return {Kind::Ready, std::move(s), {}}; }
};

enum class DownloadStart : std::uint8_t { Started, AlreadyRunning, NothingToDo };

// How the manager reaches model files.
class Source {
 public:
  virtual ~Source() = default;
  // Whether the entry's file in the folder is present and valid.
  virtual bool verified(const ModelSpec& model_spec, const std::filesystem::path& dir) = 0;
  // Makes it present and valid.
  virtual std::expected<void, harlen::Error> fetch(const ModelSpec& model_spec, const std::filesystem::path& dir,
                                                   const std::function<void(const DownloadProgress&)>& progress,
                                                   const CancelFlag& cancel) = 0;
};

// The download over HTTPS, with a cache of verified files by size and
// last-write time, so a file is hashed once until it changes.
std::shared_ptr<Source> official_source();

// "models" in the hub's local data folder.
std::filesystem::path default_dir();
// The name of the addresses file in the models folder (where each entry is
// downloaded from and the digest of its file).
inline constexpr std::string_view kAddressesFile = "sources.json";

// The table with the addresses of the models folder's addresses file filled
// in; without a readable file (missing, malformed, or no regular file: a
// folder or a FIFO is not read), the built-in table, which downloads
// nothing, and why the file gave no addresses.
struct AddressedTable {
  std::vector<ModelSpec> entries;
  std::optional<std::string> unaddressed;  // why the file gave none
};
AddressedTable table_for(const std::filesystem::path& dir);

// The two entries of a choice: its pose model, then "yolox-tiny".
std::vector<ModelSpec> model_specs(PoseModel model, const std::vector<ModelSpec>& table);
PoseConfig pose_config(PoseModel model, std::uint32_t detect_every, const std::vector<ModelSpec>& table);
// A human name of a file's entry ("RTMPose-m pose model").
std::string label(std::string_view name);
// The host part of an address.
std::string host(std::string_view url);

class Models {
 public:
  // `table` defaults to table_for(dir); `loader` to `runtime_loader`.
  Models(std::filesystem::path dir, std::shared_ptr<Source> source, std::optional<std::vector<ModelSpec>> table = {},
         Loader loader = {});
  ~Models();
  Models(const Models&) = delete;
  Models& operator=(const Models&) = delete;

  std::filesystem::path dir() const;
  // The configuration of a choice with the folder's model entries.
  PoseConfig pose_config(PoseModel model, std::uint32_t detect_every) const;
  std::optional<ModelState> state(PoseModel model) const;
  // The networks of a choice, starting a load when needed; never blocks on one.
  ModelState want(PoseModel model);
  records::BodyTrackingModels files(PoseModel model) const;
  DownloadStart download(PoseModel model);
  bool cancel_download();
  bool downloading() const;
  // Forgets every loaded or loading model.
  void unload();

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace brivane::cameras::pose
