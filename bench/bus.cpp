// The hub's bus: one message put and read by 20 receivers, putting alone,
// and an idle poll. The payload is a shot's raw frames (a few KB), the
// largest message the bus usually carries.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "brivane/app/bus.hpp"

namespace {

using brivane::bus::BusMsg;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;

constexpr int kReceivers = 20;

// 48 frames of 48 bytes as hexadecimal: about 4.6 KB of frame text.
LocalEvent raw_frames_event() {
  brivane::records::ShotRaw raw;
  raw.transport = "flightscope-tcp";
  for (int i = 0; i < 48; ++i) {
    std::vector<std::uint8_t> bytes(48);
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(i * 31 + b);
    auto rec = brivane::records::RawRecord::binary(i % 3 == 0 ? skelder::types::RawDir::Tx : skelder::types::RawDir::Rx, bytes);
    rec.t_ms = i * 12 - 200;
    rec.label = "result";
    raw.frames.push_back(std::move(rec));
  }
  LocalEvent::ShotRawFrames frames;
  frames.key.shot_id = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";
  frames.key.shot_number = 17;
  frames.secrets.push_back("serial-1234");
  frames.raw = std::move(raw);
  return LocalEvent(std::move(frames));
}

struct Hub {
  Hub() {
    auto [qtx, qrx] = brivane::bus::make_queue();
    tx.emplace("mevo.0", std::move(qtx), brivane::bus::make_flag());
    receivers.emplace_back(std::move(qrx), brivane::bus::make_flag());
    for (int i = 1; i < kReceivers; ++i) receivers.push_back(tx->subscribe());
  }
  std::optional<BusSender> tx;
  std::vector<BusReceiver> receivers;
};

// One shared message put, then read by every receiver.
void BM_PutAndPollShared(benchmark::State& state) {
  Hub hub;
  const MsgPtr msg = std::make_shared<const BusMsg>(BusMsg::local("mevo.0", raw_frames_event()));
  for (auto _ : state) {
    hub.tx->send(msg);
    for (auto& rx : hub.receivers) benchmark::DoNotOptimize(rx.poll());
  }
  state.SetItemsProcessed(state.iterations() * kReceivers);
  state.SetLabel("items = reads");
}

// As above, with the sender building the message from a copy of the event
// each time (what a device actor pays once per shot).
void BM_SendCopyAndPoll(benchmark::State& state) {
  Hub hub;
  const LocalEvent event = raw_frames_event();
  for (auto _ : state) {
    hub.tx->local(event);
    for (auto& rx : hub.receivers) benchmark::DoNotOptimize(rx.poll());
  }
  state.SetItemsProcessed(state.iterations() * kReceivers);
  state.SetLabel("items = reads");
}

// Putting with 20 receivers that never read: the ring stays full and each
// put overwrites the oldest message.
void BM_PutOnly(benchmark::State& state) {
  Hub hub;
  const MsgPtr msg = std::make_shared<const BusMsg>(BusMsg::local("mevo.0", raw_frames_event()));
  for (auto _ : state) hub.tx->send(msg);
  state.SetItemsProcessed(state.iterations());
}

// An actor's poll when nothing new has arrived.
void BM_PollIdle(benchmark::State& state) {
  Hub hub;
  for (auto _ : state) benchmark::DoNotOptimize(hub.receivers[0].poll());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PutAndPollShared);
BENCHMARK(BM_SendCopyAndPoll);
BENCHMARK(BM_PutOnly);
BENCHMARK(BM_PollIdle);

}  // namespace
