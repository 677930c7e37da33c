// The browser host's game link: the frame reader and every command it hands
// on, decoded by the controller and the views (over a fake engine whose
// views come into existence at once), plus the page bridge's payloads and
// local folder requests made from the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorlin/bridge.hpp"
#include "quorlin/controller.hpp"
#include "quorlin/event_loop.hpp"
#include "quorlin/link.hpp"
#include "quorlin/local_scheme.hpp"
#include "quorlin/view_client.hpp"
#include "support/fake_engine.hpp"

namespace {

class NoEvents final : public qrl::EngineEvents {
 public:
  void OnSecondHostIgnored() override {}
  void OnEngineLost(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qrl::EventLoop loop;
  qrl::testing::FakeEngine engine;
  NoEvents events;
  engine.Start(qrl::EngineSettings{}, loop, events);
  qrl::LocalHostTable hosts;
  qrl::HostOptions options;
  options.port = 1;
  options.surfaceDir = "/nonexistent-quorlin-fuzz";
  auto controller = std::make_shared<qrl::HostController>(options, engine, loop, hosts, [] {}, "fuzz");

  qrl::ReadFramesFromBytes(bytes, [&](std::string payload) {
    // Commands never touch the file system here: mapped folders are not
    // looked at, so no folder a payload names is resolved.
    if (payload.find("mapLocalHost") == std::string::npos) controller->DispatchCommand(payload);
    while (loop.RunUntilIdle() > 0) {
    }
    for (auto& created : engine.created) created.events->OnBridgeCall(payload);
    qrl::DecodeBridgeCall(payload);
    qrl::DecodeUrlPath(payload);
  });
  controller->BeginShutdown();
  while (loop.RunUntilIdle() > 0) {
  }
  controller->Stop();
  return 0;
}
