// The sequencers: each exchange driven with envelopes and virtual time.

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "morvel/seq.hpp"

namespace {

using morvel::BusAddr;
using morvel::Bytes;
using morvel::Envelope;
using morvel::testing::ascii;
using morvel::testing::env_of;
using namespace morvel::protocol;
using namespace morvel::seq;
using namespace std::chrono_literals;

// Plays the device's part against each sequencer. Creating one yields the sequencer and its first
// commands; each fed envelope then returns the commands to send next, or none. Time is passed in
// as a value, so timeouts are tested by calling check_timers with a later instant, without
// waiting. The tests check what is sent, the state number between steps, and which replies are
// ignored because of their source, their code or their order. Once a sequence is done, its result
// is moved out, or a refusal it kept is taken.
const Instant t0 = Instant{} + 1000s;

Envelope from(BusAddr src, Message m) { return env_of(src, std::move(m)); }
// An acknowledgement names the command by its type code without the top bit: 0xBF becomes 0x3F.
// Masking here lets tests pass either form, so 0x30 and 0xB0 mean the same command.
Envelope ack(BusAddr src, std::uint8_t code) { return from(src, ConfigAck{0x10, static_cast<std::uint8_t>(code & 0x7F)}); }
Envelope nack(BusAddr src, std::uint8_t code) {
  return from(src, ConfigNack{ConfigAck{0x10, static_cast<std::uint8_t>(code & 0x7F)}});
}
Envelope text(std::string t) { return from(BusAddr::Avr, Text{std::move(t)}); }

const DspStatus kDspStatus{DspStatus46{0x46, 1, {0x46, 1}}};
const AvrStatus kAvrStatus{};
// Serves as the answer to reads of other ids too: the Avr and Pi phases do not compare the id of a
// reply with the one they asked for.
const ParamValue kParam{1, Int24{0}};

Action act(BusAddr dest, Command c) { return Action{std::move(c), dest}; }

// The text is fixed because the Xi check looks only at the payload.
DevInfoResp dev_info(std::string_view payload) { return DevInfoResp{"dev", ascii(payload)}; }

// Drives a DSP phase up to its ConfigResp.
DspSequencer dsp_to_config(std::string_view dev_payload) {
  // Six replies are needed to reach the configuration: status, query, device info and three
  // product infos, hence state 6.
  auto [s, first] = DspSequencer::create();
  s.feed(from(BusAddr::Dsp, kDspStatus), t0);
  s.feed(from(BusAddr::Dsp, DspQueryResp{1, 0x80, 2}), t0);
  s.feed(from(BusAddr::Dsp, dev_info(dev_payload)), t0);
  for (const char* t : {"a", "b", "c"}) s.feed(from(BusAddr::Dsp, ProdInfoResp{t}), t0);
  EXPECT_EQ(s.state(), 6);
  // A structured binding is not a local variable that return moves by itself, so the move has to
  // be written out.
  return std::move(s);
}

TEST(MorvelSeqDsp, FullPhase) {
  auto [s, first] = DspSequencer::create();
  // The first command comes from create; from then on each accepted reply triggers exactly one
  // next request until the configuration arrives.
  EXPECT_EQ(first, (Actions{act(BusAddr::Dsp, StatusPoll{false})}));
  // From the wrong processor: ignored.
  EXPECT_TRUE(s.feed(from(BusAddr::Avr, kDspStatus), t0).empty());
  EXPECT_EQ(s.state(), 0);
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, kDspStatus), t0), (Actions{act(BusAddr::Dsp, DspQuery{})}));
  // Ignored variants leave the state alone.
  EXPECT_TRUE(s.feed(from(BusAddr::Dsp, ModeAck{}), t0).empty());
  EXPECT_TRUE(s.feed(from(BusAddr::Dsp, Text{"x"}), t0).empty());
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, DspQueryResp{1, 0x80, 2}), t0), (Actions{act(BusAddr::Dsp, DevInfoReq{})}));
  // Same length as "FS Xi" but with another last byte, so the device must not be taken for an Xi.
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, dev_info("FS X!")), t0), (Actions{act(BusAddr::Dsp, ProdInfoReq{0})}));
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, ProdInfoResp{"a"}), t0), (Actions{act(BusAddr::Dsp, ProdInfoReq{8})}));
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, ProdInfoResp{"b"}), t0), (Actions{act(BusAddr::Dsp, ProdInfoReq{9})}));
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, ProdInfoResp{"c"}), t0), (Actions{act(BusAddr::Dsp, ConfigQuery{})}));
  // Not an Xi ("FS X" and another byte): done at the configuration.
  EXPECT_TRUE(s.feed(from(BusAddr::Dsp, ConfigResp{}), t0).empty());
  EXPECT_TRUE(s.is_done());
  // Later statuses change nothing.
  s.feed(from(BusAddr::Dsp, DspStatus{DspStatus46{9, 9, {}}}), t0);
  // The result is moved out of the sequencer, which is why s has to be an rvalue here.
  auto r = std::move(s).into_result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, kDspStatus);
  EXPECT_EQ(r->query, (DspQueryResp{1, 0x80, 2}));
  EXPECT_EQ(r->prod_info[0].text, "a");
  EXPECT_EQ(r->prod_info[2].text, "c");
  EXPECT_FALSE(r->is_xi);
  EXPECT_FALSE(r->xi_param_timed_out);
}

TEST(MorvelSeqDsp, QueryRefusedOrUnanswered) {
  {
    auto [s, first] = DspSequencer::create();
    s.feed(from(BusAddr::Dsp, kDspStatus), t0);
    // A refusal of another command (0x21) must not end the wait for the query's answer.
    EXPECT_TRUE(s.feed(nack(BusAddr::Dsp, 0x21), t0).empty());
    // The query is optional: a refusal moves on to the device info just as an answer would.
    EXPECT_EQ(s.feed(nack(BusAddr::Dsp, 0x48), t0), (Actions{act(BusAddr::Dsp, DevInfoReq{})}));
    EXPECT_EQ(s.state(), 2);
    // Leaving the query step also clears its timer, otherwise the timeout could fire in a later
    // state.
    EXPECT_FALSE(s.deadline());
  }
  {
    auto [s, first] = DspSequencer::create();
    s.feed(from(BusAddr::Dsp, kDspStatus), t0);
    // The two seconds count from the moment the query was sent, which is the time passed with the
    // status that triggered it. One millisecond earlier nothing happens.
    EXPECT_TRUE(s.check_timers(t0 + 1999ms).empty());
    EXPECT_EQ(s.check_timers(t0 + 2s), (Actions{act(BusAddr::Dsp, DevInfoReq{})}));
    EXPECT_EQ(s.state(), 2);
    EXPECT_TRUE(s.check_timers(t0 + 10s).empty());
    // A late answer to the query is not taken.
    s.feed(from(BusAddr::Dsp, DspQueryResp{1, 2, 3}), t0);
    s.feed(from(BusAddr::Dsp, dev_info("")), t0);
    for (const char* t : {"a", "b", "c"}) s.feed(from(BusAddr::Dsp, ProdInfoResp{t}), t0);
    s.feed(from(BusAddr::Dsp, ConfigResp{}), t0);
    auto r = std::move(s).into_result();
    ASSERT_TRUE(r);
    // The phase still succeeds; the missing answer shows only as an empty field.
    EXPECT_FALSE(r->query);
  }
}

TEST(MorvelSeqDsp, XiParameterWrite) {
  {
    DspSequencer s = dsp_to_config("xxFS Xi yy");
    // On an Xi the configuration is not the end: parameter 1 is set to 1, and the phase waits in
    // state 7 for the answer.
    EXPECT_EQ(s.feed(from(BusAddr::Dsp, ConfigResp{}), t0), (Actions{act(BusAddr::Dsp, ParamValue{1, Int24{1}})}));
    EXPECT_EQ(s.state(), 7);
    EXPECT_TRUE(s.feed(ack(BusAddr::Dsp, 0x48), t0).empty());  // another command's ack
    EXPECT_EQ(s.state(), 7);
    // 0xBF, the type of the parameter write, is the code this step waits for; the Ack for 0x48
    // before it left the state at 7.
    s.feed(ack(BusAddr::Dsp, 0xBF), t0);
    EXPECT_TRUE(s.is_done());
    EXPECT_FALSE(s.take_refused());
    auto r = std::move(s).into_result();
    EXPECT_TRUE(r->is_xi);
    EXPECT_FALSE(r->xi_param_timed_out);
  }
  {
    DspSequencer s = dsp_to_config("FS Xi");
    s.feed(from(BusAddr::Dsp, ConfigResp{}), t0);
    // A refused write also ends the phase, but the refusal is kept for the caller. Taking it
    // empties the place, so it is reported once.
    const Envelope refusal = nack(BusAddr::Dsp, 0x3F);
    s.feed(refusal, t0);
    EXPECT_TRUE(s.is_done());
    EXPECT_EQ(s.take_refused(), refusal);
    EXPECT_FALSE(s.take_refused());
  }
  {
    DspSequencer s = dsp_to_config("FS Xi");
    s.feed(from(BusAddr::Dsp, ConfigResp{}), t0);
    EXPECT_TRUE(s.check_timers(t0 + 2s).empty());
    EXPECT_TRUE(s.is_done());
    // Silence ends the phase as well, and this flag is what tells it from an answered write.
    EXPECT_TRUE(std::move(s).into_result()->xi_param_timed_out);
  }
}

// Asking for a result too early gives an error with a message instead of a half-filled record.
TEST(MorvelSeq, ResultsBeforeCompletionAreFaults) {
  EXPECT_FALSE(DspSequencer::create().sequencer.is_done());
  EXPECT_FALSE(std::move(DspSequencer::create().sequencer).into_result());
  EXPECT_FALSE(std::move(AvrSequencer::create(false).sequencer).into_result());
  auto pi = std::move(PiSequencer::create().sequencer).into_result();
  ASSERT_FALSE(pi);
  EXPECT_FALSE(pi.error().message.empty());
}

std::chrono::system_clock::time_point fixed_wall() {
  // Four different bytes make the order visible: the time has to appear as 01 02 03 04 in the
  // encoded TimeSync.
  return std::chrono::system_clock::time_point(std::chrono::seconds(0x01020304));
}

TEST(MorvelSeqAvr, FullPhaseWithCalibration) {
  auto [s, first] = AvrSequencer::create(false, &fixed_wall);
  EXPECT_EQ(first, (Actions{act(BusAddr::Avr, StatusPoll{false})}));
  // Status and device info are both asked for twice, and the later answer is the one kept. The
  // values differ from the first answers so that the result shows which was used.
  const AvrStatus second_status{9, 9, 9, 9, 9, 0, 0, 0};
  // Feeds a message as coming from the Avr at a fixed time, so no timer can play a part in this
  // test.
  const auto step = [&](Message m) { return s.feed(from(BusAddr::Avr, std::move(m)), t0); };
  EXPECT_EQ(step(kAvrStatus), (Actions{act(BusAddr::Avr, StatusPoll{false})}));
  EXPECT_EQ(step(second_status), (Actions{act(BusAddr::Avr, DevInfoReq{})}));
  EXPECT_EQ(step(DevInfoResp{"first", {}}), (Actions{act(BusAddr::Avr, DevInfoReq{})}));
  EXPECT_EQ(step(DevInfoResp{"second", {}}), (Actions{act(BusAddr::Avr, ParamReadReq{12})}));
  EXPECT_EQ(step(kParam), (Actions{act(BusAddr::Avr, ParamReadReq{13})}));
  EXPECT_EQ(step(kParam), (Actions{act(BusAddr::Avr, ConfigQuery{})}));
  // Calibration starts only after the configuration: factory data, then parameters, then the Avr
  // configuration, parameter 100 and the clock.
  EXPECT_EQ(step(ConfigResp{}), (Actions{act(BusAddr::Avr, CalDataReq{CalDataReq::encode_factory()})}));
  EXPECT_EQ(step(CalDataResp{{1, 2}}), (Actions{act(BusAddr::Avr, CalParamReq{})}));
  EXPECT_EQ(step(CalParamResp{{3}}), (Actions{act(BusAddr::Avr, AvrConfigQuery{})}));
  EXPECT_EQ(step(AvrConfigResp{{4}}), (Actions{act(BusAddr::Avr, ParamReadReq{100})}));
  const Actions clock = step(kParam);
  ASSERT_EQ(clock.size(), 1u);
  // The injected clock supplies the seconds; the remaining fields are constant here, so the whole
  // command can be compared.
  EXPECT_EQ(clock[0], act(BusAddr::Avr, TimeSync{0x01020304, 0, {0x00, 0x01}}));
  EXPECT_EQ(morvel::testing::hex_of(clock[0].command.payload()), "08 00 01 02 03 04 00 00 01");
  EXPECT_TRUE(s.feed(from(BusAddr::Dsp, TimeSync{}), t0).empty());  // from the wrong processor
  EXPECT_FALSE(s.is_done());
  // Any TimeSync from the Avr completes the phase. This one is default-made and does not repeat
  // the time that was sent.
  EXPECT_TRUE(step(TimeSync{}).empty());
  EXPECT_TRUE(s.is_done());
  auto r = std::move(s).into_result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, second_status);
  EXPECT_EQ(r->dev_info.text, "second");
  EXPECT_EQ(r->cal_data, (Bytes{1, 2}));
  EXPECT_EQ(r->cal_params, (Bytes{3}));
  EXPECT_EQ(r->avr_config, (Bytes{4}));
}

AvrSequencer avr_to_config(bool skip_cal) {
  auto [s, first] = AvrSequencer::create(skip_cal, &fixed_wall);
  for (Message m : {Message(kAvrStatus), Message(kAvrStatus), Message(DevInfoResp{}), Message(DevInfoResp{}),
                    Message(kParam), Message(kParam)}) {
    // Two statuses, two device infos and two parameter replies make six steps, which leaves the
    // sequencer waiting for the configuration in state 6.
    s.feed(from(BusAddr::Avr, m), t0);
  }
  EXPECT_EQ(s.state(), 6);
  return std::move(s);
}

TEST(MorvelSeqAvr, SkipCalibration) {
  {
    AvrSequencer s = avr_to_config(true);
    // With calibration skipped, the factory data request is left out and the parameters are asked
    // for straight away. Their answer ends the phase, without the Avr configuration, parameter 100
    // or the clock.
    EXPECT_EQ(s.feed(from(BusAddr::Avr, ConfigResp{}), t0), (Actions{act(BusAddr::Avr, CalParamReq{})}));
    EXPECT_TRUE(s.feed(from(BusAddr::Avr, CalParamResp{{7}}), t0).empty());
    EXPECT_TRUE(s.is_done());
    auto r = std::move(s).into_result();
    EXPECT_FALSE(r->cal_data);
    EXPECT_EQ(r->cal_params, Bytes{7});
    EXPECT_FALSE(r->avr_config);
  }
  {
    AvrSequencer s = avr_to_config(true);
    s.feed(from(BusAddr::Avr, ConfigResp{}), t0);
    // An unanswered request is given up after two seconds. As it is the last step here, the
    // timeout itself completes the phase and the field stays empty.
    EXPECT_TRUE(s.check_timers(t0 + 1999ms).empty());
    EXPECT_TRUE(s.check_timers(t0 + 2s).empty());
    EXPECT_TRUE(s.is_done());
    EXPECT_FALSE(std::move(s).into_result()->cal_params);
  }
}

TEST(MorvelSeqAvr, CalibrationTimeouts) {
  AvrSequencer s = avr_to_config(false);
  s.feed(from(BusAddr::Avr, ConfigResp{}), t0);
  // Without skipping, a timeout goes on to the next request instead of ending the phase.
  EXPECT_EQ(s.check_timers(t0 + 2s), (Actions{act(BusAddr::Avr, CalParamReq{})}));
  EXPECT_EQ(s.state(), 8);
  // The second wait starts when its request goes out, at t0 + 2s, so it runs until t0 + 4s and not
  // until some common limit.
  EXPECT_TRUE(s.check_timers(t0 + 3999ms).empty());
  EXPECT_EQ(s.check_timers(t0 + 4s), (Actions{act(BusAddr::Avr, AvrConfigQuery{})}));
  EXPECT_EQ(s.state(), 9);
}

TEST(MorvelSeqAvr, RefusedPollIsRetriedOnce) {
  auto [s, first] = AvrSequencer::create(false, &fixed_wall);
  // The poll is not repeated at once; the refusal sets a retry for one second later.
  EXPECT_TRUE(s.feed(nack(BusAddr::Avr, 0xAA), t0).empty());
  // This refusal must neither move the retry to t0 + 1500ms nor add another one.
  EXPECT_TRUE(s.feed(nack(BusAddr::Avr, 0xAA), t0 + 500ms).empty());
  EXPECT_TRUE(s.check_timers(t0 + 999ms).empty());
  EXPECT_EQ(s.check_timers(t0 + 1s), (Actions{act(BusAddr::Avr, StatusPoll{false})}));
  EXPECT_TRUE(s.check_timers(t0 + 1500ms).empty());  // the second refusal started nothing
  EXPECT_EQ(s.state(), 0);
  // A status clears a pending retry.
  s.feed(nack(BusAddr::Avr, 0xAA), t0 + 2s);
  s.feed(from(BusAddr::Avr, kAvrStatus), t0 + 2s);
  EXPECT_TRUE(s.check_timers(t0 + 5s).empty());
}

TEST(MorvelSeqPi, FullPhase) {
  auto [s, first] = PiSequencer::create();
  // The Pi is polled with the flag set, unlike the Dsp and the Avr.
  EXPECT_EQ(first, (Actions{act(BusAddr::Pi, StatusPoll{true})}));
  const auto step = [&](Message m) { return s.feed(from(BusAddr::Pi, std::move(m)), t0); };
  EXPECT_EQ(step(PiStatus{}), (Actions{act(BusAddr::Pi, DevInfoReq{})}));
  EXPECT_EQ(step(DevInfoResp{"pi", {}}), (Actions{act(BusAddr::Pi, ParamReadReq{10})}));
  EXPECT_EQ(step(kParam), (Actions{act(BusAddr::Pi, CamConfigReq{})}));
  // The camera configuration is read twice and the network configuration too. In both cases the
  // second answer is the one that ends up in the result, hence the different qualities and texts.
  CamConfig one, two;
  one.quality = 1;
  two.quality = 2;
  EXPECT_EQ(step(one), (Actions{act(BusAddr::Pi, CamConfigReq{})}));
  EXPECT_EQ(step(two), (Actions{act(BusAddr::Pi, NetConfigReq{0})}));
  EXPECT_EQ(step(NetConfigResp{"dropped"}), (Actions{act(BusAddr::Pi, NetConfigReq{1})}));
  EXPECT_EQ(step(NetConfigResp{"abc"}), (Actions{act(BusAddr::Pi, ParamReadReq{1})}));
  // The read of parameter 1 was already sent in answer to "abc", so the list starts with it.
  std::vector<int> asked{1};
  while (!s.is_done()) {
    const Actions a = step(kParam);
    // The ninth reply completes the phase and returns no command. Leaving the loop here keeps
    // at(0) below from being called on an empty list.
    if (a.empty()) break;
    asked.push_back(a.at(0).command.get_if<ParamReadReq>()->param_id);
  }
  EXPECT_TRUE(s.is_done());
  EXPECT_EQ(asked, (std::vector<int>{1, 7, 8, 9, 6, 11, 3, 4, 5}));
  EXPECT_TRUE(step(kParam).empty());
  auto r = std::move(s).into_result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cam_config.quality, 2);
  // A text without a NUL goes wholly into the first field.
  EXPECT_EQ(r->net_text_1, "abc");
  EXPECT_EQ(r->net_text_2, "");
}

TEST(MorvelSeqPi, NetTextSplitsAtNul) {
  auto [s, first] = PiSequencer::create();
  for (Message m : {Message(PiStatus{}), Message(DevInfoResp{}), Message(kParam), Message(CamConfig{}),
                    Message(CamConfig{}), Message(NetConfigResp{})}) {
    s.feed(from(BusAddr::Pi, m), t0);
  }
  // The split is made at the first NUL only: 4 characters before it, and the 5 after it, including
  // the second NUL, stay together. The length 10 is given because the literal contains NULs.
  s.feed(from(BusAddr::Pi, NetConfigResp{std::string("ssid\0key\0x", 10)}), t0);
  // Nine replies answer the nine parameter reads that follow the network configuration.
  for (int i = 0; i < 9; ++i) s.feed(from(BusAddr::Pi, kParam), t0);
  auto r = std::move(s).into_result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->net_text_1, "ssid");
  EXPECT_EQ(r->net_text_2, std::string("key\0x", 5));
}

ArmSequencer arm_to_ack(bool no_pi) {
  // Checks use EXPECT because ASSERT works only in functions that return void. The path is the
  // same with and without a Pi: Dsp status, Avr status, then the arm command, whose Ack is awaited
  // in state 4.
  auto [s, first] = ArmSequencer::create(no_pi);
  EXPECT_EQ(first, (Actions{act(BusAddr::Dsp, StatusPoll{false})}));
  EXPECT_EQ(s.state(), 2);
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, kDspStatus), t0), (Actions{act(BusAddr::Avr, StatusPoll{false})}));
  EXPECT_EQ(s.feed(from(BusAddr::Avr, kAvrStatus), t0), (Actions{act(BusAddr::Avr, AvrConfigCmd{1})}));
  EXPECT_EQ(s.state(), 4);
  return std::move(s);
}

TEST(MorvelSeqArm, WithPi) {
  {
    ArmSequencer s = arm_to_ack(false);
    // If this text counted, the Pi status further down would already complete the sequence.
    s.feed(text("ARMED"), t0);  // before the Ack: forgotten
    EXPECT_EQ(s.feed(ack(BusAddr::Avr, 0x30), t0), (Actions{act(BusAddr::Pi, StatusPoll{true})}));
    s.feed(from(BusAddr::Pi, PiStatus{}), t0);
    EXPECT_FALSE(s.is_done());
    // Contains "ARMED" but reports the opposite, so a plain search for the word would not be
    // enough.
    s.feed(text("ARMED CANCELLED"), t0);
    EXPECT_FALSE(s.is_done());
    // The word may stand inside a longer text.
    s.feed(text("SYSTEM ARMED"), t0);
    EXPECT_TRUE(s.is_done());
  }
  {
    ArmSequencer s = arm_to_ack(false);
    s.feed(ack(BusAddr::Avr, 0x30), t0);
    // The reverse order: the text arrives first and is remembered until the Pi answers. After the
    // Ack both are needed, in either order.
    s.feed(text("ARMED"), t0);
    EXPECT_FALSE(s.is_done());
    s.feed(from(BusAddr::Pi, PiStatus{}), t0);
    EXPECT_TRUE(s.is_done());
  }
}

TEST(MorvelSeqArm, WithoutPiAndRefusal) {
  ArmSequencer s = arm_to_ack(true);
  // A refused arm command does not fail the sequence but starts it over with the Dsp poll, in
  // state 2.
  EXPECT_EQ(s.feed(nack(BusAddr::Avr, 0xB0), t0), (Actions{act(BusAddr::Dsp, StatusPoll{false})}));
  EXPECT_EQ(s.state(), 2);
  s.feed(from(BusAddr::Dsp, kDspStatus), t0);
  s.feed(from(BusAddr::Avr, kAvrStatus), t0);
  // Without a Pi no further poll is sent, and only the "ARMED" text is still missing.
  EXPECT_TRUE(s.feed(ack(BusAddr::Avr, 0x30), t0).empty());
  EXPECT_EQ(s.state(), 1);
  s.feed(text("ARMED"), t0);
  EXPECT_TRUE(s.is_done());
}

TEST(MorvelSeqDisarm, EitherSigns) {
  {
    auto [s, first] = DisarmSequencer::create();
    EXPECT_EQ(first, (Actions{act(BusAddr::Avr, AvrConfigCmd{0})}));
    // An early ModeAck must not count towards the two that are needed after the Ack.
    s.feed(from(BusAddr::Avr, ModeAck{}), t0);  // before the Ack: ignored
    EXPECT_EQ(s.state(), 0);
    s.feed(ack(BusAddr::Dsp, 0x30), t0);  // not from the Avr
    EXPECT_EQ(s.state(), 0);
    s.feed(ack(BusAddr::Avr, 0x30), t0);
    s.feed(from(BusAddr::Avr, ModeAck{}), t0);
    // One way to finish is a second ModeAck; the block below finishes through two texts instead.
    s.feed(from(BusAddr::Avr, ModeAck{}), t0);
    EXPECT_TRUE(s.is_done());
  }
  {
    auto [s, first] = DisarmSequencer::create();
    s.feed(ack(BusAddr::Avr, 0x30), t0);
    // This text counts only after "ARMED CANCELLED". Alone it leaves the state at 1, and the same
    // text completes the sequence four lines later.
    s.feed(text("System State 3"), t0);  // out of order: ignored
    EXPECT_EQ(s.state(), 1);
    s.feed(text("ARMED CANCELLED"), t0);
    s.feed(text("System State 3"), t0);
    EXPECT_TRUE(s.is_done());
  }
}

FlightResult flight(double speed) {
  // Only the speed is set; it serves as a mark to tell which of several results was kept.
  FlightResult f;
  f.launch_speed = speed;
  return f;
}

TEST(MorvelSeqShot, CollectsUntilIdleThenRearms) {
  auto [s, first] = ShotSequencer::with_data(ShotData{});
  // The two ShotProcessed commands go out on creation, before any result has come in.
  EXPECT_EQ(first, (Actions{act(BusAddr::Avr, ShotProcessed{}), act(BusAddr::Avr, ShotProcessed{})}));
  s.feed(from(BusAddr::Dsp, flight(1)), t0);
  // The latest result can be taken once; a second call finds nothing until another result arrives.
  EXPECT_TRUE(std::holds_alternative<FlightResult>(*s.take_latest()));
  EXPECT_FALSE(s.take_latest());
  s.feed(from(BusAddr::Dsp, flight(2)), t0 + 1s);  // replaces; the deadline stays
  s.feed(from(BusAddr::Dsp, SpinResult{}), t0);
  EXPECT_TRUE(std::holds_alternative<SpinResult>(*s.take_latest()));
  // Unlike the flight result, which is replaced, these records are collected in order of arrival.
  s.feed(from(BusAddr::Dsp, PrcData{1, {}}), t0);
  s.feed(from(BusAddr::Dsp, PrcData{2, {}}), t0);
  s.feed(from(BusAddr::Dsp, ClubPrc{{ClubPrcPoint{}}}), t0);
  s.feed(from(BusAddr::Dsp, SpeedProfile{1, 0, 0, 0, 0, {}}), t0);
  s.feed(from(BusAddr::Dsp, ShotText{"idle"}), t0);  // lower case: not idle
  EXPECT_EQ(s.state(), 0);
  // "IDLE" inside the text ends the collecting and moves to the next state, where a club result is
  // awaited.
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, ShotText{"SYSTEM IDLE"}), t0), (Actions{act(BusAddr::Avr, ShotIdle{})}));
  EXPECT_TRUE(s.check_timers(t0 + 10s).empty());  // the deadline only counts while collecting
  // Here the club result only serves as the signal to arm again.
  EXPECT_EQ(s.feed(from(BusAddr::Dsp, ClubResult{}), t0), (Actions{act(BusAddr::Avr, AvrConfigCmd{1})}));
  EXPECT_FALSE(s.data().club);  // the club result after IDLE is not kept
  s.feed(ack(BusAddr::Avr, 0x30), t0);
  EXPECT_EQ(s.state(), 3);
  s.feed(text("ARMED"), t0);
  EXPECT_TRUE(s.is_done());
  // The data is moved out whole. It holds the second flight's speed, which shows that the later
  // record replaced the earlier one.
  const ShotData d = std::move(s).into_data();
  EXPECT_EQ(d.flight->launch_speed, 2);
  EXPECT_TRUE(d.spin);
  ASSERT_EQ(d.prc.size(), 2u);
  EXPECT_EQ(d.prc[1].sequence, 2);
  EXPECT_EQ(d.club_prc.size(), 1u);
  EXPECT_EQ(d.speed_profile->flags, 1);
}

TEST(MorvelSeqShot, RearmsThreeSecondsAfterTheFirstFlight) {
  {
    auto [s, first] = ShotSequencer::with_data(ShotData{});
    s.feed(from(BusAddr::Dsp, flight(1)), t0);
    // If the second flight restarted the timer, the rearm would come at t0 + 5s instead of t0 +
    // 3s.
    s.feed(from(BusAddr::Dsp, flight(2)), t0 + 2s);
    EXPECT_TRUE(s.check_timers(t0 + 2999ms).empty());
    // The rearm goes straight to the arm command in state 2, without waiting for IDLE or a club
    // result.
    EXPECT_EQ(s.check_timers(t0 + 3s), (Actions{act(BusAddr::Avr, AvrConfigCmd{1})}));
    EXPECT_EQ(s.state(), 2);
  }
  {
    auto [s, first] = ShotSequencer::with_data(ShotData{});
    s.feed(from(BusAddr::Dsp, ClubResult{}), t0);
    // The timer starts with a flight result. A club result alone sets none, so even an hour later
    // the sequencer is still collecting.
    EXPECT_TRUE(s.check_timers(t0 + 1h).empty());
    EXPECT_EQ(s.state(), 0);
  }
}

// The reply that completes an Xi step.
Envelope reply_for(const XiConfigSequencer::Step& step) {
  switch (step.reply.kind) {
    case XiReply::Kind::Ack: return ack(BusAddr::Avr, step.command.type_id());
    // Echoes carry default values on purpose: a step is completed by the kind of reply, not by its
    // content.
    case XiReply::Kind::ModeSetEcho: return from(BusAddr::Avr, ModeSet{0});
    case XiReply::Kind::RadarCalEcho: return from(BusAddr::Avr, RadarCal{});
    case XiReply::Kind::ParamEcho: break;
  }
  // For a parameter the id must match the step, while the value is 0 whatever was written.
  return from(BusAddr::Avr, ParamValue{step.reply.param_id, Int24{0}});
}

TEST(MorvelSeqXi, ConnectSendsTheStepsInOrder) {
  const XiSettings x{2438, 12, 9, false};
  auto [s, first] = XiConfigSequencer::connect(x);
  // 17 steps belong to connecting, and the 10 mode steps follow them.
  ASSERT_EQ(s.steps().size(), 27u);
  std::vector<Command> sent{first.at(0).command};
  while (!s.is_done()) {
    const auto& step = s.steps()[s.index()];
    // Other replies leave the step waiting.
    EXPECT_TRUE(s.feed(from(BusAddr::Avr, ModeAck{}), t0).empty());
    // Flipping the lowest bit gives the code of another command: for 0xBF it is 0xBE.
    EXPECT_TRUE(s.feed(ack(BusAddr::Avr, step.command.type_id() ^ 0x01), t0).empty());
    // For a step that waits for an Ack this is the right Ack from the wrong processor; other steps
    // get an unrelated message. Neither may move the sequence on.
    EXPECT_TRUE(s.feed(from(BusAddr::Dsp, step.reply.kind == XiReply::Kind::Ack ? Message(ConfigAck{0x10, static_cast<std::uint8_t>(step.command.type_id() & 0x7F)}) : Message(ModeAck{})), t0).empty());
    const Actions a = s.feed(reply_for(step), t0);
    for (const Action& next : a) {
      EXPECT_EQ(next.dest, BusAddr::Avr);
      sent.push_back(next.command);
    }
  }
  // The settings show up in RadarCal (2438, 12), in the later ModeSet (9), and in parameter 22,
  // which is 1 because short game is off.
  const std::vector<Command> expected{
      ParamValue{1, Int24{0}},     ModeSet{8},
      ParamReadReq{2},             RadarCal{2438, 12},
      ParamValue{8, Int24{1}},     ParamValue{7, Int24{5131}},
      ParamValue{22, Int24{1}},    ParamValue{37, Int24{0}},
      ParamValue{7, Int24{21576}}, ParamValue{2, Int24{3}},
      ParamValue{20, Int24{2}},    ParamValue{39, Float40{30.0}},
      ParamValue{40, Float40{1.0}}, ParamValue{7, Int24{21576}},
      ModeSet{9},                  AvrConfigCmd{0},
      ParamValue{40, Float40{1.0}},
      // mode steps
      ParamValue{8, Int24{1}},     AvrConfigCmd{0},
      ParamValue{22, Int24{1}},    ParamValue{32, Float40{0.0}},
      ParamValue{7, Int24{21576}}, ModeSet{9},
      AvrConfigCmd{0},             ParamValue{40, Float40{1.0}},
      ParamValue{22, Int24{1}},    ParamValue{32, Float40{0.0}},
  };
  EXPECT_EQ(sent, expected);
  // After the last step there is no current command, so neither sending nor a late Ack gives any
  // action.
  EXPECT_TRUE(s.send_current().empty());
  EXPECT_TRUE(s.feed(ack(BusAddr::Avr, 0x3F), t0).empty());
}

TEST(MorvelSeqXi, RefusedStepIsKeptAndSkipped) {
  auto [s, first] = XiConfigSequencer::connect(XiSettings{1000, 0, 8, true});
  // Five completed steps leave the index, which counts from 0, at the sixth step.
  for (int i = 0; i < 5; ++i) s.feed(reply_for(s.steps()[s.index()]), t0);
  ASSERT_EQ(s.index(), 5u);  // step 6: parameter 7 = 5131
  const Envelope refusal = nack(BusAddr::Avr, 0xBF);
  // A refusal does not stop the sequence: the next step goes out at once. Its value is 2 because
  // short game is on here.
  EXPECT_EQ(s.feed(refusal, t0), (Actions{act(BusAddr::Avr, ParamValue{22, Int24{2}})}));
  EXPECT_EQ(s.take_refused(), refusal);
  EXPECT_FALSE(s.take_refused());
  // A refusal of another command is ignored.
  EXPECT_TRUE(s.feed(nack(BusAddr::Avr, 0xB0), t0).empty());
  EXPECT_EQ(s.index(), 6u);
}

TEST(MorvelSeqXi, ModeChangeShortGame) {
  for (bool short_game : {true, false}) {
    // The first two settings are 0 because the mode steps contain no RadarCal; only the mode and
    // short game matter.
    auto [s, first] = XiConfigSequencer::mode_change(XiSettings{0, 0, 9, short_game});
    EXPECT_EQ(s.steps().size(), 10u);
    EXPECT_EQ(first, (Actions{act(BusAddr::Avr, ParamValue{8, Int24{1}})}));
    const std::int32_t want = short_game ? 2 : 1;
    int writes = 0;
    for (const auto& step : s.steps()) {
      if (const auto* p = step.command.get_if<ParamValue>(); p && p->param_id == 22) {
        EXPECT_EQ(p->value, ParamNumber(Int24{want}));
        ++writes;
      }
    }
    // Parameter 22 is written twice in the list, and both writes must carry the same value. The
    // count also keeps the loop from passing when it finds none.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(XiConfigSequencer::mode_steps(9, short_game), s.steps());
  }
}

TEST(MorvelSeqAvrConfig, ParametersModeAndCalibration) {
  const MevoSettings mevo{1, 0.8, 0.0381, 2438, 25, 9};
  const AvrSettings settings = AvrSettings::from(mevo);
  // The first three settings become parameters 6, 15 and 38, the first as an integer and the
  // others as Float40. The next two form the RadarCal, and the last is the mode.
  EXPECT_EQ(settings.params, (std::vector<ParamValue>{{6, Int24{1}}, {15, Float40{0.8}}, {38, Float40{0.0381}}}));
  EXPECT_EQ(settings.radar_cal, (RadarCal{2438, 25}));

  auto [s, first] = AvrConfigSequencer::create(settings);
  EXPECT_EQ(first, (Actions{act(BusAddr::Avr, AvrConfigCmd{0})}));
  // One Ack serves for the parameter writes as well, though it names 0xB0: this sequencer does not
  // compare the code.
  const Envelope a = ack(BusAddr::Avr, 0xB0);
  std::vector<Command> sent;
  const auto feed = [&](const Envelope& e) {
    for (const Action& x : s.feed(e, t0)) sent.push_back(x.command);
  };
  feed(nack(BusAddr::Avr, 0xB0));  // ignored
  feed(ack(BusAddr::Dsp, 0xB0));   // not from the Avr
  EXPECT_TRUE(sent.empty());
  // Seven Acks: the first answers the command from create, then each of the three parameters takes
  // two, one for the write and one for the AvrConfigCmd after it. The seventh brings out ModeSet.
  for (int i = 0; i < 7; ++i) feed(a);
  // ModeSet and RadarCal are completed by their echo, not by an Ack, and each is followed by
  // another AvrConfigCmd.
  feed(from(BusAddr::Avr, ModeSet{9}));
  feed(a);
  feed(from(BusAddr::Avr, RadarCal{2438, 25}));
  EXPECT_FALSE(s.is_done());
  feed(a);
  EXPECT_TRUE(s.is_done());
  const std::vector<Command> expected{
      settings.params[0], AvrConfigCmd{0}, settings.params[1], AvrConfigCmd{0}, settings.params[2],
      AvrConfigCmd{0},    ModeSet{9},      AvrConfigCmd{0},    RadarCal{2438, 25}, AvrConfigCmd{0},
  };
  EXPECT_EQ(sent, expected);
}

TEST(MorvelSeqAvrConfig, WithoutParametersOrCalibration) {
  // With no parameters and no calibration the first Ack leads straight to the mode, and the Ack
  // after its AvrConfigCmd ends the sequence.
  auto [s, first] = AvrConfigSequencer::create(AvrSettings{{}, std::nullopt, 3});
  EXPECT_EQ(s.feed(ack(BusAddr::Avr, 0xB0), t0), (Actions{act(BusAddr::Avr, ModeSet{3})}));
  EXPECT_EQ(s.feed(from(BusAddr::Avr, ModeSet{3}), t0), (Actions{act(BusAddr::Avr, AvrConfigCmd{0})}));
  EXPECT_TRUE(s.feed(ack(BusAddr::Avr, 0xB0), t0).empty());
  EXPECT_TRUE(s.is_done());
}

TEST(MorvelSeqCamera, FullRunAndFusion) {
  CamConfig cfg;
  cfg.resolution_width = 1640;
  cfg.resolution_height = 1232;
  auto [s, first] = CameraConfigSequencer::create(cfg);
  // This resolution selects fusion although raw_camera_mode is not set; the checks at the end show
  // that mode 7 does so as well, even at 1024 by 768.
  EXPECT_TRUE(s.fusion());
  EXPECT_EQ(first, (Actions{act(BusAddr::Pi, cfg)}));
  EXPECT_EQ(s.step_name(), "camera config ack");
  // The Ack carries code 0 rather than that of CamConfig, so the step accepts it without comparing
  // codes.
  EXPECT_EQ(s.feed(ack(BusAddr::Pi, 0x00), t0), (Actions{act(BusAddr::Pi, CamConfigReq{})}));
  EXPECT_EQ(s.step_name(), "camera config readback");
  // The start command waits for the configuration to be read back, not just for its Ack.
  EXPECT_EQ(s.feed(from(BusAddr::Pi, cfg), t0), (Actions{act(BusAddr::Pi, CamState{1})}));
  EXPECT_EQ(s.step_name(), "camera start ack");
  EXPECT_EQ(s.feed(ack(BusAddr::Pi, 0x00), t0), (Actions{act(BusAddr::Pi, ParamValue{2, Int24{10}})}));
  EXPECT_EQ(s.step_name(), "camera parameter ack");
  EXPECT_TRUE(s.feed(ack(BusAddr::Pi, 0x00), t0).empty());
  EXPECT_TRUE(s.is_done());
  EXPECT_EQ(s.step_name(), "done");
  EXPECT_FALSE(s.refused());

  CamConfig plain;
  plain.resolution_width = 1024;
  plain.resolution_height = 768;
  EXPECT_FALSE(CameraConfigSequencer::create(plain).sequencer.fusion());
  plain.raw_camera_mode = 7;
  EXPECT_TRUE(CameraConfigSequencer::create(plain).sequencer.fusion());
}

TEST(MorvelSeqCamera, RefusalOfTheLastCommandStops) {
  auto [s, first] = CameraConfigSequencer::create(CamConfig{});
  s.feed(ack(BusAddr::Pi, 0), t0);
  s.feed(from(BusAddr::Pi, CamConfig{}), t0);
  ASSERT_EQ(s.state(), 2);
  // Refusals are matched by code, unlike Acks. 0x82 is the configuration, while the command now
  // outstanding is CamState, 0x81.
  EXPECT_TRUE(s.feed(nack(BusAddr::Pi, 0x82), t0).empty());  // not the command last sent
  EXPECT_FALSE(s.refused());
  const Envelope refusal = nack(BusAddr::Pi, 0x81);
  // No further command is sent, and the state stays at the refused step.
  EXPECT_TRUE(s.feed(refusal, t0).empty());
  EXPECT_TRUE(s.refused());
  EXPECT_EQ(s.take_refused(), refusal);
  // Everything is ignored afterwards.
  EXPECT_TRUE(s.feed(ack(BusAddr::Pi, 0), t0).empty());
  EXPECT_EQ(s.state(), 2);
}

TEST(MorvelSeqKeepalive, Rounds) {
  // The argument tells that there is no Pi: false gives three polls, true leaves the Pi's out.
  EXPECT_EQ(keepalive_polls(false), (Actions{act(BusAddr::Dsp, StatusPoll{false}), act(BusAddr::Avr, StatusPoll{false}),
                                             act(BusAddr::Pi, StatusPoll{true})}));
  {
    auto [s, first] = KeepaliveSequencer::create(true);
    EXPECT_EQ(first.size(), 2u);
    // A Dsp status sent by the Avr counts for neither of them, so the round still needs both real
    // answers.
    s.feed(from(BusAddr::Avr, kDspStatus), t0);  // wrong source
    s.feed(from(BusAddr::Dsp, kDspStatus), t0);
    EXPECT_FALSE(s.is_done());
    s.feed(from(BusAddr::Avr, kAvrStatus), t0);
    EXPECT_TRUE(s.is_done());
  }
  {
    auto [s, first] = KeepaliveSequencer::create(false);
    // With a Pi the round stays open until all three have answered; the Dsp and the Avr alone are
    // not enough.
    s.feed(from(BusAddr::Dsp, kDspStatus), t0);
    s.feed(from(BusAddr::Avr, kAvrStatus), t0);
    EXPECT_FALSE(s.is_done());
    s.feed(from(BusAddr::Pi, PiStatus{}), t0);
    EXPECT_TRUE(s.is_done());
  }
}

// Checked at compile time, so a sequencer that no longer fits the common interface breaks the
// build rather than a single test.
static_assert(Sequence<DspSequencer> && Sequence<AvrSequencer> && Sequence<PiSequencer> && Sequence<ArmSequencer> &&
              Sequence<DisarmSequencer> && Sequence<ShotSequencer> && Sequence<XiConfigSequencer> &&
              Sequence<AvrConfigSequencer> && Sequence<CameraConfigSequencer> && Sequence<KeepaliveSequencer>);

}  // namespace

namespace morvel::seq {
// Readable failure output for actions.
void PrintTo(const Action& a, std::ostream* os) { *os << a.command.debug_hex(a.dest); }
}  // namespace morvel::seq
