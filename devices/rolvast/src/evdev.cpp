/*
 * Reads relative motion from Linux event devices and describes the nodes found under a device
 * directory. The backend lists, describes and opens nodes; open_device checks that a node has X
 * and Y axes, chooses the clock, takes the grab if asked and hands the descriptor to an
 * EvdevInput. From there try_recv reads raw bytes, decode turns them into one summed Sample per
 * report, and a queue gives them out one at a time. A descriptor of -1 marks a closed reader,
 * which reconnect can open again from the stored device info.
 */
#include "rolvast/evdev.hpp"

#if defined(__linux__)

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace rolvast::evdev {

namespace fs = std::filesystem;

namespace {

// The kernel fills its capability bitmaps as arrays of unsigned long, so the word size follows the
// platform: 64 bits on 64-bit Linux, 32 on 32-bit.
constexpr std::size_t kLongBits = sizeof(unsigned long) * 8;

// Whole microseconds, with the rest cut off: 3 s and 4'500'999 ns give 3'004'500.
std::uint64_t clock_us(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t monotonic_us() { return clock_us(CLOCK_MONOTONIC); }
std::uint64_t realtime_us() { return clock_us(CLOCK_REALTIME); }

// Takes the errno value as an argument because a later call could overwrite errno before it is
// read.
Error io_error(int err) { return Error::Io{std::error_code(err, std::generic_category())}; }

// Limits to the 32-bit range instead of wrapping, so 3'000'000'000 becomes 2'147'483'647.
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// What a device can do, as far as automatic choice cares.
struct Caps {
  std::string name;
  bool rel_xy = false;
  bool button = false;  // BTN_LEFT
  // Absolute X axis, as touchpads and tablets report; it counts against a device in describe_node.
  bool abs_x = false;
  // Empty when the ids could not be read, which keeps "unknown" apart from an id of 0.
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  std::string phys;
};

// Bits is the highest code plus one, and the array length is that rounded up to whole words.
// BTN_LEFT is 272, so with 64-bit words it is bit 16 of word 4.
template <std::size_t Bits>
bool test_bit(const std::array<unsigned long, (Bits + kLongBits - 1) / kLongBits>& words, unsigned bit) {
  return (words[bit / kLongBits] >> (bit % kLongBits)) & 1u;
}

// Through the node's own ioctls; none when the node is not an event device.
std::optional<Caps> caps_of_fd(int fd) {
  // The rounding matches test_bit's parameter: (REL_MAX + kLongBits) / kLongBits is the word count
  // for REL_MAX + 1 bits.
  std::array<unsigned long, (REL_MAX + kLongBits) / kLongBits> rel{};
  if (::ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel.data()) < 0) return std::nullopt;
  // These two queries may fail without ending the probe; the arrays start zeroed, so a failed
  // query reads as having no keys or no absolute axes.
  std::array<unsigned long, (KEY_MAX + kLongBits) / kLongBits> key{};
  std::array<unsigned long, (ABS_MAX + kLongBits) / kLongBits> abs{};
  (void)::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key.data());
  (void)::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs.data());
  Caps c;
  c.rel_xy = test_bit<REL_MAX + 1>(rel, REL_X) && test_bit<REL_MAX + 1>(rel, REL_Y);
  c.button = test_bit<KEY_MAX + 1>(key, BTN_LEFT);
  c.abs_x = test_bit<ABS_MAX + 1>(abs, ABS_X);
  // One byte less than the buffer is offered to the kernel, so the zero at the end stays and the
  // text is terminated even when a name is cut.
  std::array<char, 256> text{};
  if (::ioctl(fd, EVIOCGNAME(text.size() - 1), text.data()) >= 0) c.name = text.data();
  // The buffer is used again, so it is cleared to keep the name from showing through in phys.
  text.fill(0);
  if (::ioctl(fd, EVIOCGPHYS(text.size() - 1), text.data()) >= 0) c.phys = text.data();
  input_id id{};
  if (::ioctl(fd, EVIOCGID, &id) >= 0) {
    c.vendor = id.vendor;
    c.product = id.product;
  }
  return c;
}

std::optional<std::string> read_line(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return line;
}

// A sysfs capability mask: hexadecimal words, the most significant first.
bool sys_bit(const std::string& mask, unsigned bit) {
  std::istringstream in(mask);
  std::vector<unsigned long long> words;
  for (std::string w; in >> w;) words.push_back(std::strtoull(w.c_str(), nullptr, 16));
  const std::size_t index = bit / 64;
  if (index >= words.size()) return false;
  return (words[words.size() - 1 - index] >> (bit % 64)) & 1u;
}

// The file holds bare hexadecimal digits, so "00ff" gives 255. A missing or blank file gives no id
// instead of 0.
std::optional<std::uint16_t> sys_hex16(const fs::path& file) {
  auto line = read_line(file);
  if (!line || line->empty()) return std::nullopt;
  return static_cast<std::uint16_t>(std::strtoul(line->c_str(), nullptr, 16));
}

// What the kernel publishes for the node, readable without opening it.
std::optional<Caps> caps_of_sys(const fs::path& sys_root, const std::string& node) {
  // Only the last path component is used, so the caller must pass the resolved eventN node: a
  // by-id link name has no directory here. describe_node resolves it first.
  const fs::path dir = sys_root / fs::path(node).filename() / "device";
  // The rel mask decides whether the node is known at all; the other files may be missing and
  // leave their fields unset.
  auto rel = read_line(dir / "capabilities" / "rel");
  if (!rel) return std::nullopt;
  Caps c;
  c.rel_xy = sys_bit(*rel, REL_X) && sys_bit(*rel, REL_Y);
  c.button = sys_bit(read_line(dir / "capabilities" / "key").value_or(""), BTN_LEFT);
  c.abs_x = sys_bit(read_line(dir / "capabilities" / "abs").value_or(""), ABS_X);
  c.name = read_line(dir / "name").value_or("");
  c.phys = read_line(dir / "phys").value_or("");
  c.vendor = sys_hex16(dir / "id" / "vendor");
  c.product = sys_hex16(dir / "id" / "product");
  return c;
}

// Resolves links, but keeps the path as given when that fails, so a node that does not exist can
// still be described and named.
fs::path canonical_or(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// The by-id links that lead to the node, by name.
std::vector<std::string> links_to(const Roots& roots, const fs::path& node) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(roots.dev / "by-id", ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code target_ec;
    const fs::path target = fs::canonical(entry.path(), target_ec);
    if (!target_ec && target == node) out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Describes the node through `fd` (which may be -1: the node did not open).
DeviceInfo describe_node(const Roots& roots, const std::string& path, int fd) {
  DeviceInfo info;
  const fs::path node = canonical_or(path);
  info.path = node.string();
  info.by_id = links_to(roots, node);
  info.readable = fd >= 0;
  // The open node is asked first. sysfs serves when the node did not open or did not answer, so a
  // device without read permission can still get a name and capabilities.
  std::optional<Caps> caps = fd >= 0 ? caps_of_fd(fd) : std::nullopt;
  if (!caps) caps = caps_of_sys(roots.sys, info.path);
  if (caps) {
    info.name = caps->name;
    info.relative = caps->rel_xy;
    // Marks relative devices that lack a left button or also have an absolute X axis. A device
    // without relative axes is not marked here; its relative flag is already false.
    info.excluded = caps->rel_xy && (!caps->button || caps->abs_x);
    info.vendor = caps->vendor;
    info.product = caps->product;
    info.phys = caps->phys;
  }
  return info;
}

// O_NONBLOCK lets try_recv return when no input is waiting instead of blocking in read, and
// O_CLOEXEC keeps the descriptor out of programs started later.
int open_node(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// The number of an event node's name ("event12" is 12); none for others.
std::optional<unsigned long> event_number(const std::string& name) {
  // The length check demands at least one character after "event"; without it the bare word would
  // pass the digit test, which holds for an empty range.
  if (name.size() <= 5 || name.compare(0, 5, "event") != 0) return std::nullopt;
  const std::string digits = name.substr(5);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

// EBUSY gets its own error because it means that another open handle holds the device; other
// failures keep their system code.
std::expected<void, Error> apply_grab(int fd, const std::string& path, bool grab) {
  if (::ioctl(fd, EVIOCGRAB, grab ? 1 : 0) == 0) return {};
  const int err = errno;
  if (err == EBUSY) return std::unexpected(Error::Grabbed{path});
  return std::unexpected(io_error(err));
}

}  // namespace

// --- The reader ------------------------------------------------------------------

EvdevInput::EvdevInput(int fd, DeviceInfo info, Clock clock, Roots roots)
    : fd_(fd), info_(std::move(info)), clock_(std::move(clock)), roots_(std::move(roots)) {}

// Closing the descriptor also makes the kernel drop a grab held through it.
EvdevInput::~EvdevInput() { close_fd(); }

// Can be called repeatedly. Half-read events, queued samples and partial sums go with the
// descriptor, so bytes of an old stream never join those of a new one. info_ is left alone because
// reconnect depends on it.
void EvdevInput::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  ready_.clear();
  next_ready_ = 0;
  dx_ = dy_ = 0;
  dropping_ = false;
}

std::expected<void, Error> EvdevInput::set_grab(bool grab) {
  if (fd_ < 0) return std::unexpected(Error::Disconnected{});
  // Asking for the present state does nothing. This matters because the kernel answers a second
  // grab with EBUSY even when the holder is the same handle.
  if (grab == info_.grabbed) return {};
  if (auto r = apply_grab(fd_, info_.path, grab); !r) return r;
  info_.grabbed = grab;
  return {};
}

// Consumes the whole events in buffer_ and leaves a trailing fragment for the next read. Motion is
// summed until SYN_REPORT closes the report, so REL_X 3, REL_Y -1 and SYN_REPORT become a single
// sample of (3, -1).
void EvdevInput::decode() {
  std::size_t at = 0;
  while (buffer_.size() - at >= sizeof(input_event)) {
    input_event ev{};
    // Copied out because a position in the byte buffer need not be aligned for input_event.
    std::memcpy(&ev, buffer_.data() + at, sizeof ev);
    at += sizeof ev;
    if (ev.type == EV_REL && !dropping_) {
      if (ev.code == REL_X) dx_ += ev.value;
      if (ev.code == REL_Y) dy_ += ev.value;
    } else if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
      // The kernel lost events: this report is incomplete.
      dropping_ = true;
      // The sum so far is discarded too, and dropping_ makes later motion ignored up to the next
      // SYN_REPORT, so a partial movement is not reported as a full one.
      dx_ = dy_ = 0;
    } else if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
      // Reports without net motion, such as button presses, give no sample.
      if (!dropping_ && (dx_ != 0 || dy_ != 0)) {
        const auto sec = static_cast<std::int64_t>(ev.input_event_sec);
        const auto usec = static_cast<std::int64_t>(ev.input_event_usec);
        const std::uint64_t t = sec < 0 ? 0 : static_cast<std::uint64_t>(sec) * 1'000'000u +
                                                  static_cast<std::uint64_t>(std::max<std::int64_t>(usec, 0));
        ready_.push_back(Sample{t, saturate(dx_), saturate(dy_)});
      }
      // The report that ends a loss is itself thrown away; counting starts again with the one
      // after it.
      dropping_ = false;
      dx_ = dy_ = 0;
    }
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Returns a sample, nothing when no input is waiting, or an error once the device is gone. The
// loop goes on after a successful read because the bytes may hold no finished report, in which
// case decode queues nothing.
std::expected<std::optional<Sample>, Error> EvdevInput::try_recv() {
  for (;;) {
    // The queue is emptied before the descriptor is touched, so a read error, which clears it
    // through close_fd, cannot lose decoded samples.
    if (next_ready_ < ready_.size()) {
      const Sample s = ready_[next_ready_++];
      if (next_ready_ == ready_.size()) {
        ready_.clear();
        next_ready_ = 0;
      }
      return s;
    }
    if (fd_ < 0) return std::unexpected(Error::Disconnected{});
    std::array<unsigned char, sizeof(input_event) * 64> chunk{};
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0) {
      const int err = errno;
      // A signal interrupted the read and nothing was consumed, so it is simply repeated.
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
      // Other errors are final for this descriptor: later calls report Disconnected until
      // reconnect succeeds.
      close_fd();
      if (err == ENODEV) return std::unexpected(Error::Disconnected{});
      return std::unexpected(io_error(err));
    }
    if (n == 0) {
      close_fd();
      return std::unexpected(Error::Disconnected{});
    }
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + n);
    decode();
  }
}

// Path and grab state are taken from info_, which a failed attempt leaves unchanged, so the call
// can be repeated until the device is back.
std::expected<void, Error> EvdevInput::reconnect() {
  const std::string path = info_.stable_path();
  const bool grab = info_.grabbed;
  // The old handle must go first: if it still held the grab, opening the same device with a grab
  // would fail with EBUSY.
  close_fd();
  auto fresh = open_device(roots_, path, grab);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // Takes the descriptor over from the temporary reader, whose own copy is then set to -1 so that
  // its destructor does not close the one now in use.
  fd_ = (*fresh)->fd_;
  (*fresh)->fd_ = -1;
  info_ = std::move((*fresh)->info_);
  clock_ = std::move((*fresh)->clock_);
  return {};
}

// --- The backend -----------------------------------------------------------------

DeviceInfo EvdevBackend::describe(const std::string& path) const {
  const int fd = open_node(path);
  DeviceInfo info = describe_node(roots_, path, fd);
  if (fd >= 0) ::close(fd);
  return info;
}

// Sorted by number rather than by text, so event2 comes before event10. An unreadable directory
// gives an empty list.
std::vector<DeviceInfo> EvdevBackend::list() {
  std::vector<std::pair<unsigned long, std::string>> nodes;
  std::error_code ec;
  fs::directory_iterator it(roots_.dev, ec);
  if (ec) return {};
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (auto n = event_number(name)) nodes.emplace_back(*n, entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<DeviceInfo> out;
  for (const auto& [n, path] : nodes) out.push_back(describe(path));
  return out;
}

std::optional<std::string> EvdevBackend::by_id_link(const std::string& name) {
  const fs::path link = roots_.dev / "by-id" / name;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still found.
  if (!fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  return link.string();
}

std::expected<InputBox, Error> EvdevBackend::open(const std::string& path, bool grab) {
  auto input = open_device(roots_, path, grab);
  if (!input) return std::unexpected(std::move(input.error()));
  return InputBox(std::move(*input));
}

// The descriptor belongs to this function until EvdevInput is built, so each failure after the
// open has to close it.
std::expected<std::unique_ptr<EvdevInput>, Error> open_device(const Roots& roots, const std::string& path, bool grab) {
  const int fd = open_node(path);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) return std::unexpected(Error::PermissionDenied{path});
    if (err == ENOENT || err == ENODEV || err == ENXIO) return std::unexpected(Error::NoDevice{"nothing at " + path});
    return std::unexpected(io_error(err));
  }
  DeviceInfo info = describe_node(roots, path, fd);
  if (!info.relative) {
    ::close(fd);
    return std::unexpected(Error::NotAPointer{path});
  }
  // Stamp reports on the monotonic clock where the device allows it.
  int clock_id = CLOCK_MONOTONIC;
  Clock clock = monotonic_us;
  // The reader's clock must be the one that stamps the events, or sample times could not be
  // compared with it. If the device refuses the monotonic clock, its stamps stay on real time and
  // the clock follows.
  if (::ioctl(fd, EVIOCSCLOCKID, &clock_id) != 0) clock = realtime_us;
  // The grab comes last, so a device that turns out not to be a pointer is never taken from other
  // programs.
  if (grab) {
    if (auto r = apply_grab(fd, path, true); !r) {
      ::close(fd);
      return std::unexpected(std::move(r.error()));
    }
    info.grabbed = true;
  }
  return std::make_unique<EvdevInput>(fd, std::move(info), std::move(clock), roots);
}

}  // namespace rolvast::evdev

#endif
