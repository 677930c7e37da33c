#pragma once
// The trackball client: one input joined to one segmenter and the mapping.
// Each poll reads what the input has ready, cuts it into swings, maps each
// swing to a delivery and launch for the club and hand in effect, and hands
// out one event. It rides out the loss of the device: the swing in progress
// is canceled, the loss reported, and the device reopened with a growing
// back-off timed by the input's clock, so that the session above stays up.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "rolvast/club.hpp"
#include "rolvast/config.hpp"
#include "rolvast/error.hpp"
#include "rolvast/input.hpp"
#include "rolvast/mapping.hpp"
#include "rolvast/sample.hpp"
#include "rolvast/segmenter.hpp"

namespace rolvast {

namespace client {

// The client is reading: at the first poll and after every reopen.
struct Ready {
  bool operator==(const Ready&) const = default;
};
// Progress or the final length of a backswing.
struct Backswing {
  double angle_deg = 0;
  double length_in = 0;
  bool operator==(const Backswing&) const = default;
};
// The swing just finished had that many saturated reports.
struct Saturated {
  std::uint32_t count = 0;
  bool operator==(const Saturated&) const = default;
};
// A finished, mapped swing.
struct Shot {
  std::vector<Sample> samples;
  Measurement measurement;
  std::uint32_t saturated = 0;
  double power = 0;  // 0 to 1
  Delivery delivery;
  Launch launch;
  std::uint32_t swing_number = 0;  // 1 for the client's first swing
  Hand hand = Hand::Right;
  Club club = Club::Iron7;
  bool operator==(const Shot&) const = default;
};
// A movement ended without a swing.
struct Canceled {
  CancelReason reason = CancelReason::Timeout;
  bool operator==(const Canceled&) const = default;
};
// The device was lost; reopening has begun.
struct Disconnected {
  bool operator==(const Disconnected&) const = default;
};

using Event = std::variant<Ready, Backswing, Saturated, Shot, Canceled, Disconnected>;

// Reports read per poll at the most.
inline constexpr std::size_t kMaxReads = 512;
// The first wait before reopening a lost device, and the longest.
inline constexpr std::uint64_t kFirstRetryUs = 500'000;
inline constexpr std::uint64_t kMaxRetryUs = 5'000'000;

}  // namespace client

class Client {
 public:
  // A client that has not polled yet, playing 7I right-handed.
  static Client with_tuning(InputBox input, const config::DetectorConfig& detector, const config::Tuning& tuning);

  // New detector settings for the segmenter; a changed grab is applied to
  // the input, and its failure returned.
  std::expected<void, Error> set_detector_config(const config::DetectorConfig& detector);
  // The tuning of the next swings.
  void set_tuning(const config::Tuning& tuning) { tuning_ = tuning; }

  // The next event, nothing, or the input's error other than a loss.
  std::expected<std::optional<client::Event>, Error> poll();

  // The club and hand the next swing is mapped for.
  Club club() const { return club_; }
  Hand hand() const { return hand_; }
  void set_club(Club club) { club_ = club; }
  void set_hand(Hand hand) { hand_ = hand; }

  const config::DetectorConfig& detector() const { return detector_; }
  const config::Tuning& tuning() const { return tuning_; }
  bool disconnected() const { return disconnected_; }
  std::uint32_t swing_count() const { return swings_; }
  Input& input() { return *input_; }
  const Input& input() const { return *input_; }

  // Queues the events of the output given and of every output the
  // segmenter has queued, in order; poll hands them out.
  void drain(std::optional<Output> first);

 private:
  Client(InputBox input, const config::DetectorConfig& detector, const config::Tuning& tuning);

  std::optional<client::Event> take();

  Segmenter segmenter_;
  std::deque<client::Event> queue_;
  config::Tuning tuning_;
  config::DetectorConfig detector_;
  InputBox input_;
  double nominal_smash_ = mapping::NOMINAL_SMASH;
  double smash_slope_ = mapping::SMASH_SLOPE;
  bool disconnected_ = false;
  std::uint64_t backoff_us_ = client::kFirstRetryUs;
  std::uint64_t next_attempt_us_ = 0;
  bool started_ = false;
  std::uint32_t swings_ = 0;
  Club club_ = Club::Iron7;
  Hand hand_ = Hand::Right;
};

}  // namespace rolvast
