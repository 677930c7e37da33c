#include "brivane/app/actors/hooks/output_hooks.hpp"

#include <ctime>

#include <spdlog/fmt/fmt.h>

namespace brivane::actors::outputs {

std::string last_shot_text(std::uint32_t number) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  return fmt::format("#{} at {:02}:{:02}:{:02}", number, local.tm_hour, local.tm_min, local.tm_sec);
}

void send_rows(const bus::BusSender& bus, std::map<std::string, std::string> rows, records::ActorStatus status) {
  bus.local(bus::LocalEvent(bus::LocalEvent::CardStatus{std::move(rows), status}));
}

}  // namespace brivane::actors::outputs
