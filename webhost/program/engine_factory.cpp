// The program's engine. This build has none: its Start fails with a clear
// message. The Chromium engine's library brings its own definition.

#include "quorlin/engine.hpp"

namespace qrl {
namespace {

class MissingEngine final : public Engine {
 public:
  EngineStart Start(const EngineSettings&, UiTaskRunner&, EngineEvents&) override {
    EngineStart start;
    start.result = EngineStart::Result::kFailed;
    start.exitCode = 1;
    start.message = "this build of QuorlinHost has no browser engine";
    return start;
  }
  bool CreateView(const ViewSettings&, std::shared_ptr<ViewEvents>) override { return false; }
  void Stop() override {}
};

}  // namespace

std::unique_ptr<Engine> MakeEngine(const HostOptions&) { return std::make_unique<MissingEngine>(); }

}  // namespace qrl
