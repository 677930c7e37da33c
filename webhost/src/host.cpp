#include "quorlin/host.hpp"

#include <ostream>

#include "quorlin/controller.hpp"
#include "quorlin/event_loop.hpp"
#include "quorlin/local_scheme.hpp"
#include "quorlin/options.hpp"

namespace qrl {
namespace {

// The engine's process-wide events, handed to the controller once it exists.
class HostApp final : public EngineEvents {
 public:
  explicit HostApp(std::ostream& err) : err_(err) {}
  void OnSecondHostIgnored() override {
    err_ << "QuorlinHost: ignored a second host started with this profile directory\n" << std::flush;
  }
  void OnEngineLost(const std::string& reason) override {
    if (controller) controller->OnEngineLost(reason);
  }
  std::shared_ptr<HostController> controller;

 private:
  std::ostream& err_;
};

}  // namespace

int RunHost(const HostOptions& options, std::string_view disableFeatures, const EngineFactory& makeEngine,
            std::ostream& err) {
  if (!HasRequiredOptions(options)) {
    err << kRequiredOptionsMessage << "\n" << std::flush;
    return 2;
  }
  EventLoop loop;
  HostApp app(err);
  std::unique_ptr<Engine> engine = makeEngine ? makeEngine(options) : nullptr;
  if (!engine) {
    err << "QuorlinHost: no browser engine is built into this program\n" << std::flush;
    return 1;
  }

  EngineSettings settings = MakeEngineSettings(options, disableFeatures);
  settings.localRequests = [](const LocalRequest& request) {
    return AnswerLocalRequest(ProcessLocalHostTable(), request);
  };
  EngineStart start = engine->Start(settings, loop, app);
  if (start.result == EngineStart::Result::kProfileInUse) {
    err << "QuorlinHost: the profile directory " << settings.rootCachePath << " is in use by another QuorlinHost\n"
        << std::flush;
    return 3;
  }
  if (start.result != EngineStart::Result::kStarted) {
    // The engine's own account first, then what failed and the code the
    // host ends with (the game goes by the code).
    if (!start.message.empty()) err << "QuorlinHost: " << start.message << "\n";
    err << "QuorlinHost: the browser engine failed to start with exit code " << start.exitCode << "\n" << std::flush;
    return start.exitCode == 0 ? 1 : start.exitCode;
  }

  // The engine is ready: the controller starts as the loop's first task.
  loop.PostTask([&] {
    app.controller = std::make_shared<HostController>(options, *engine, loop, ProcessLocalHostTable(),
                                                      [&loop] { loop.Quit(); }, start.version);
    if (!app.controller->Start()) {
      err << "QuorlinHost: could not connect to 127.0.0.1:" << options.port << "\n" << std::flush;
      loop.PostTask([&loop] { loop.Quit(); });
    }
  });
  loop.Run();
  if (app.controller) {
    app.controller->Stop();
    app.controller.reset();
  }
  // Tasks left over hold views and their engine handles: they go before
  // the engine does.
  loop.DropPending();
  engine->Stop();
  loop.DropPending();
  engine.reset();
  return 0;
}

}  // namespace qrl
