#pragma once
// A device card's hook context for tests: the card's bus handles, its
// section and pending list on a hub built from a settings text in a
// temporary folder, and what the card sent.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"

namespace brivane::testing {

template <class S>
struct HookCard {
  // `settings`: the hub's settings file; none leaves the card without a
  // shared state.
  HookCard(S s, std::string card, std::string id, const char* settings, std::string_view prefix)
      : dir(prefix),
        state(settings != nullptr ? make_state(dir, settings) : nullptr),
        queue(brivane::bus::make_queue()),
        bus(brivane::bus::BusSender(std::move(card), queue.first, nullptr).with_skp_id(std::move(id))),
        rx(std::move(queue.second), nullptr),
        section(std::move(s)) {}

  brivane::actors::driver::HookCtx<S> ctx() {
    return brivane::actors::driver::HookCtx<S>{section, state, bus, pending, brivane::records::ActorStatus::Connected};
  }

  // Everything the card sent since the last look.
  std::vector<brivane::bus::MsgPtr> drain() {
    std::vector<brivane::bus::MsgPtr> out;
    for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) out.push_back(p.msg);
    return out;
  }
  // The bodies the card sent on the bus.
  std::vector<skelder::message::SkpBody> sent() {
    std::vector<skelder::message::SkpBody> out;
    for (const auto& m : drain()) {
      if (const auto* s = m->as_skp()) out.push_back(s->msg.body);
    }
    return out;
  }
  // The rows of every row update the card sent.
  std::vector<brivane::records::StatusRows> rows() {
    std::vector<brivane::records::StatusRows> out;
    for (const auto& m : drain()) {
      if (const auto* l = m->as_local()) {
        if (const auto* cs = l->event.template get_if<brivane::bus::LocalEvent::CardStatus>()) {
          EXPECT_EQ(cs->status, brivane::records::ActorStatus::Connected);
          out.push_back(cs->telemetry);
        }
      }
    }
    return out;
  }

  TempDir dir;
  std::shared_ptr<brivane::state::SystemState> state;
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> queue;
  brivane::bus::BusSender bus;
  brivane::bus::BusReceiver rx;
  S section;
  std::vector<brivane::actors::driver::Inbound> pending;

 private:
  static std::shared_ptr<brivane::state::SystemState> make_state(const TempDir& dir, const char* settings) {
    write_text(dir / "config.toml", settings);
    return brivane::state::SystemState::create(dir / "config.toml").first;
  }
};

}  // namespace brivane::testing
