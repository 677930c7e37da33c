#include <gtest/gtest.h>

#include <string>

#include "dunmere/proto.hpp"
#include "dunmere/proto/r10.pb.h"

using namespace dunmere;
using proto::Bytes;
using proto::ProtoEvent;

namespace {

Bytes encode(const pb::Envelope& env) {
  std::string s;
  env.SerializePartialToString(&s);
  return Bytes(s.begin(), s.end());
}

ProtoEvent decode(const pb::Envelope& env) {
  auto r = proto::decode_envelope(encode(env));
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  return r ? *r : ProtoEvent{ProtoEvent::Nothing{}};
}

template <class T>
T as(const ProtoEvent& e) {
  auto p = std::get_if<T>(&e.value);
  EXPECT_TRUE(p) << "event index " << e.value.index();
  return p ? *p : T{};
}

}  // namespace

TEST(DunmereProto, BuildersGiveTheDeviceBytes) {
  EXPECT_EQ(proto::build_wakeup_request(), (Bytes{0xB2, 0x02, 0x02, 0x1A, 0x00}));
  EXPECT_EQ(proto::build_subscribe_request(), (Bytes{0xF2, 0x01, 0x06, 0x0A, 0x04, 0x0A, 0x02, 0x08, 0x08}));
  proto::Environment env;
  env.tee_distance_yd = 7.0f;
  EXPECT_EQ(proto::build_environment_request(env),
            (Bytes{0xB2, 0x02, 0x07, 0x5A, 0x05, 0x2D, 0x00, 0x00, 0xE0, 0x40}));
  EXPECT_EQ(proto::build_environment_request({}), (Bytes{0xB2, 0x02, 0x02, 0x5A, 0x00}));
  for (const auto& bytes : {proto::build_wakeup_request(), proto::build_subscribe_request(),
                            proto::build_environment_request(env)}) {
    pb::Envelope back;
    ASSERT_TRUE(back.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(encode(back), bytes);
  }
}

TEST(DunmereProto, ChannelPrecedence) {
  pb::Envelope both;
  both.mutable_alerts()->mutable_subscribe_result()->add_outcomes()->set_outcome(0);
  both.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot()->set_shot_number(3);
  both.mutable_monitor()->mutable_wake_result()->set_outcome(1);
  EXPECT_TRUE(as<ProtoEvent::Subscribed>(decode(both)).accepted);

  pb::Envelope empty_outcomes;
  empty_outcomes.mutable_alerts()->mutable_subscribe_result();
  EXPECT_FALSE(as<ProtoEvent::Subscribed>(decode(empty_outcomes)).accepted);
  pb::Envelope mixed;
  mixed.mutable_alerts()->mutable_subscribe_result()->add_outcomes()->set_outcome(0);
  mixed.mutable_alerts()->mutable_subscribe_result()->add_outcomes()->set_outcome(1);
  EXPECT_TRUE(as<ProtoEvent::Subscribed>(decode(mixed)).accepted);
  pb::Envelope refused;
  refused.mutable_alerts()->mutable_subscribe_result()->add_outcomes()->set_outcome(1);
  EXPECT_FALSE(as<ProtoEvent::Subscribed>(decode(refused)).accepted);

  pb::Envelope wake;
  wake.mutable_monitor()->mutable_wake_result();
  EXPECT_EQ(as<ProtoEvent::WakeResult>(decode(wake)).outcome, 0);
  pb::Envelope envres;
  envres.mutable_monitor()->mutable_environment_result();
  EXPECT_FALSE(as<ProtoEvent::EnvironmentResult>(decode(envres)).accepted);
  envres.mutable_monitor()->mutable_environment_result()->set_accepted(true);
  EXPECT_TRUE(as<ProtoEvent::EnvironmentResult>(decode(envres)).accepted);

  for (int which = 0; which < 2; ++which) {
    pb::Envelope only;
    if (which == 0)
      only.mutable_monitor()->mutable_state_reply()->mutable_status()->set_phase(2);
    else
      only.mutable_monitor()->mutable_level_reply();
    as<ProtoEvent::Nothing>(decode(only));
  }
  as<ProtoEvent::Nothing>(decode(pb::Envelope{}));
}

TEST(DunmereProto, ReportRules) {
  pb::Envelope shot_and_fault;
  auto* r = shot_and_fault.mutable_alerts()->mutable_notification()->mutable_monitor();
  r->mutable_shot()->set_shot_number(4);
  r->mutable_fault()->set_cause(1);
  EXPECT_EQ(as<ProtoEvent::Shot>(decode(shot_and_fault)).shot.number, 4u);

  for (int phase : {-1, 6}) {
    pb::Envelope e;
    auto* m = e.mutable_alerts()->mutable_notification()->mutable_monitor();
    if (phase >= 0)
      m->mutable_status()->set_phase(phase);
    else
      m->mutable_status();
    m->mutable_fault()->set_cause(9);
    auto f = as<ProtoEvent::Fault>(decode(e)).fault;
    EXPECT_EQ(f.code, proto::ErrorCode::Unknown);
    EXPECT_EQ(f.severity, 0);
    EXPECT_FALSE(f.orientation);
  }
  pb::Envelope state;
  state.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_status()->set_phase(3);
  EXPECT_EQ(as<ProtoEvent::State>(decode(state)).state, proto::DeviceState::Recording);

  pb::Envelope fault;
  auto* f = fault.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_fault();
  f->set_cause(3);
  f->set_urgency(2);
  f->mutable_orientation()->set_roll_deg(1.5f);
  auto df = as<ProtoEvent::Fault>(decode(fault)).fault;
  EXPECT_EQ(df.code, proto::ErrorCode::NotLevel);
  EXPECT_EQ(df.severity, 2);
  ASSERT_TRUE(df.orientation);
  EXPECT_FLOAT_EQ(df.orientation->roll_deg, 1.5f);

  pb::Envelope level;
  level.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_level()->set_verdict(3);
  auto lv = as<ProtoEvent::Level>(decode(level));
  EXPECT_EQ(lv.verdict, 3);
  EXPECT_EQ(lv.attempt, 0);

  pb::Envelope no_report;
  no_report.mutable_alerts()->mutable_notification()->add_topics(8);
  as<ProtoEvent::Nothing>(decode(no_report));
}

TEST(DunmereProto, ShotReadoutMapping) {
  pb::Envelope e;
  auto* s = e.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  s->set_shot_number(12);
  auto* b = s->mutable_ball();
  b->set_spin_rpm(3000);
  b->set_spin_tilt_deg(10);
  b->set_spin_source(7);
  b->set_speed_mps(60);
  s->mutable_timing()->set_impact(99);
  auto shot = as<ProtoEvent::Shot>(decode(e)).shot;
  EXPECT_EQ(shot.kind, proto::ShotKind::Warmup);
  ASSERT_TRUE(shot.ball);
  EXPECT_FLOAT_EQ(shot.ball->spin_axis_deg, -10);
  EXPECT_NEAR(shot.ball->backspin_rpm, 2954.4, 0.1);
  EXPECT_NEAR(shot.ball->sidespin_rpm, -520.9, 0.1);
  EXPECT_EQ(shot.ball->spin_calc, proto::SpinCalcType::Unclassified);
  EXPECT_FALSE(shot.club);
  ASSERT_TRUE(shot.swing);
  EXPECT_EQ(shot.swing->impact, 99u);

  b->clear_spin_tilt_deg();
  b->clear_spin_source();
  s->set_kind(1);
  s->clear_ball();
  s->mutable_ball()->set_spin_rpm(2500);
  s->mutable_club()->set_path_deg(3);
  shot = as<ProtoEvent::Shot>(decode(e)).shot;
  EXPECT_EQ(shot.kind, proto::ShotKind::Regular);
  EXPECT_FLOAT_EQ(shot.ball->backspin_rpm, 2500);
  EXPECT_FLOAT_EQ(shot.ball->sidespin_rpm, 0);
  EXPECT_EQ(shot.ball->spin_calc, proto::SpinCalcType::Estimated);
  ASSERT_TRUE(shot.club);
  EXPECT_FLOAT_EQ(shot.club->path_deg, 3);
}

TEST(DunmereProto, WireFormsAndBadBytes) {
  // Topics packed or unpacked; a negative enum value; unknown field numbers skipped.
  Bytes packed = {0xF2, 0x01, 0x06, 0x1A, 0x04, 0x0A, 0x02, 0x08, 0x08};
  auto r = proto::decode_envelope(packed);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<ProtoEvent::Nothing>(r->value));
  pb::Envelope neg;
  neg.mutable_monitor()->mutable_wake_result()->set_outcome(-3);
  auto nb = encode(neg);
  EXPECT_EQ(as<ProtoEvent::WakeResult>(decode(neg)).outcome, -3);
  Bytes unknown = {0xA8, 0x1F, 0x05};  // field 501, varint 5
  unknown.insert(unknown.end(), nb.begin(), nb.end());
  EXPECT_EQ(as<ProtoEvent::WakeResult>(*proto::decode_envelope(unknown)).outcome, -3);

  for (const Bytes& bad : {Bytes{0xB2, 0x02, 0x05, 0x22}, Bytes{0xFF}, Bytes{0xB2, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
                           Bytes{0xB5, 0x02, 0, 0, 0, 0},  // monitor as a fixed32
                           Bytes{0xB2, 0x02, 0x02, 0x20, 0x01}}) {  // wake_result as a varint
    auto d = proto::decode_envelope(bad);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().is<error::Error::Protobuf>());
    EXPECT_EQ(d.error().to_string().rfind("protobuf decode failed: ", 0), 0u);
  }
}

TEST(DunmereProto, GarbageNeverCrashesTheDecoder) {
  std::uint32_t x = 99;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(x >> 24);
  };
  // Valid envelopes with bytes flipped, cut short, and plain noise.
  std::vector<Bytes> seeds = {proto::build_subscribe_request(), proto::build_wakeup_request(),
                              Bytes{0xF2, 0x01, 0x06, 0x1A, 0x04, 0x0A, 0x02, 0x08, 0x08}};
  for (int round = 0; round < 4000; ++round) {
    Bytes b = seeds[round % seeds.size()];
    if (round % 3 == 0) {
      b.resize(next() % 40);
      for (auto& c : b) c = next();
    } else {
      b[next() % b.size()] ^= next();
      if (next() % 2) b.pop_back();
    }
    (void)proto::decode_envelope(b);
  }
}
