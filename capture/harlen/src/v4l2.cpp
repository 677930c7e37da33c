// The camera back end on Linux: V4L2 video-capture devices under /dev.
// Frames come through memory-mapped streaming buffers; a blocked read waits
// in poll() on the device and on an eventfd that the interrupter signals.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <mutex>

#include "harlen/clock.hpp"
#include "harlen/mf.hpp"

namespace harlen::camera::mf {

namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::system_category()}; }

// Repeats a call that a signal interrupted, so callers need not handle EINTR themselves.
int xioctl(int fd, unsigned long req, void* arg) {
  int r;
  do r = ::ioctl(fd, req, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// Accepts exactly four hex digits, so 12ab gives 0x12AB; the length check also keeps v within 16
// bits. A missing or unreadable file gives nothing, which lets usb_of probe directories freely.
std::optional<std::uint16_t> read_hex_file(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  if (!(in >> s) || s.size() != 4) return std::nullopt;
  std::uint16_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = std::uint16_t(v * 16 + d);
  }
  return v;
}

// The USB vendor and product of a video node, from the sysfs device tree.
std::optional<UsbId> usb_of(const std::string& node) {
  std::error_code ec;
  auto dev = fs::canonical(fs::path("/sys/class/video4linux") / fs::path(node).filename() / "device", ec);
  if (ec) return std::nullopt;
  // For a USB camera the link leads to an interface directory, while the two id files sit in a
  // directory above it, so the search climbs until one directory has both. Other cameras reach the
  // root and give nothing.
  for (auto p = dev; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    auto vid = read_hex_file(p / "idVendor");
    auto pid = read_hex_file(p / "idProduct");
    if (vid && pid) return UsbId{*vid, *pid};
  }
  return std::nullopt;
}

struct Buffer {
  // MAP_FAILED marks a buffer that is not mapped, so the destructor can clean up after a start
  // that stopped halfway.
  void* start = MAP_FAILED;
  std::size_t length = 0;
};

// One open camera. It owns fd_ from construction and the mapped buffers from start, which has to
// succeed before read_frame can deliver, since it queues the buffers and turns streaming on. The
// interrupter touches only the shared Wake, so another thread can call it during a read.
class V4l2Device final : public Device {
 public:
  V4l2Device(int fd, std::vector<std::pair<Format, std::uint32_t>> types)
      : fd_(fd), types_(std::move(types)), wake_(std::make_shared<Wake>()) {
    wake_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~V4l2Device() override {
    {
      // Closed under the mutex so that an interrupter running at the same time cannot write to a
      // descriptor number that has been closed and handed out again.
      std::lock_guard lock(wake_->mutex);
      if (wake_->fd >= 0) ::close(wake_->fd);
      wake_->fd = -1;
    }
    // Streaming stops before the buffers are unmapped, and fd_ closes last because STREAMOFF needs
    // it.
    if (streaming_) {
      v4l2_buf_type t = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &t);
    }
    for (auto& b : buffers_)
      if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
    ::close(fd_);
  }

  std::vector<Format> formats() const override {
    std::vector<Format> out;
    for (const auto& [f, _] : types_)
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    return out;
  }

  std::expected<void, Error> start(const Format& format) override {
    auto it = std::find_if(types_.begin(), types_.end(), [&](const auto& t) { return t.first == format; });
    if (it == types_.end())
      return std::unexpected(Error::invalid_argument(fmt::format("{} is not a native mode of this camera", format.display())));
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = format.width;
    fmt.fmt.pix.height = format.height;
    fmt.fmt.pix.pixelformat = it->second;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0)
      return std::unexpected(Error::device(fmt::format("selecting {}", format.display()), last_error()));
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // V4L2 wants the time per frame, so the rate is turned over, undoing the swap made in
    // native_types.
    parm.parm.capture.timeperframe.numerator = format.fps_den;
    parm.parm.capture.timeperframe.denominator = format.fps_num;
    xioctl(fd_, VIDIOC_S_PARM, &parm);  // a camera with a fixed rate refuses it
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count == 0)
      return std::unexpected(Error::device("selecting the video stream", last_error()));
    // The driver may grant a number of buffers other than the four asked for, so req.count is what
    // counts from here on.
    buffers_.resize(req.count);
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0)
        return std::unexpected(Error::device("selecting the video stream", last_error()));
      buffers_[i].length = b.length;
      buffers_[i].start = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (buffers_[i].start == MAP_FAILED)
        return std::unexpected(Error::device("selecting the video stream", last_error()));
      // The buffers are all queued before STREAMON, so the driver has somewhere to put the first
      // frames.
      if (xioctl(fd_, VIDIOC_QBUF, &b) < 0)
        return std::unexpected(Error::device("selecting the video stream", last_error()));
    }
    v4l2_buf_type t = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &t) < 0)
      return std::unexpected(Error::device("selecting the video stream", last_error()));
    streaming_ = true;
    return {};
  }

  // Waits up to one second for a frame. An empty optional means nothing usable yet, after a
  // timeout, a signal, no buffer ready or a damaged frame, and the caller may try again; an error
  // means the read failed or was interrupted.
  std::expected<std::optional<DeviceFrame>, Error> read_frame() override {
    int wake_fd;
    {
      std::lock_guard lock(wake_->mutex);
      // Copied under the lock and polled without it, because holding the mutex during poll would
      // block the interrupter.
      wake_fd = wake_->fd;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int r = ::poll(p, wake_fd >= 0 ? 2 : 1, 1000);
    if (r < 0 && errno != EINTR) return std::unexpected(Error::device("reading a frame", last_error()));
    // Tested before a waiting frame is looked at, so the interrupt wins. Nothing here resets the
    // flag, so later reads fail too. If no eventfd could be made, the poll timeout still brings
    // control here within about a second.
    if (wake_->interrupted.load())
      return std::unexpected(Error::device("reading a frame", "the camera stopped streaming"));
    if (r <= 0) return std::optional<DeviceFrame>{};
    if (p[0].revents & (POLLERR | POLLHUP))
      return std::unexpected(Error::device("reading a frame", "the camera reported a stream error"));
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) {
      if (errno == EAGAIN) return std::optional<DeviceFrame>{};
      return std::unexpected(Error::device("reading a frame", last_error()));
    }
    DeviceFrame f;
    f.host_ns = clock::now_ns();
    if (b.flags & V4L2_BUF_FLAG_ERROR) {
      // Even a damaged buffer goes back to the queue; otherwise each one would leave the driver
      // with a buffer fewer until none remained.
      xioctl(fd_, VIDIOC_QBUF, &b);
      return std::optional<DeviceFrame>{};
    }
    const auto& buf = buffers_.at(b.index);
    std::size_t n = std::min<std::size_t>(b.bytesused, buf.length);
    const auto* src = static_cast<const std::uint8_t*>(buf.start);
    // The bytes are copied out because the driver may overwrite the buffer once it is queued again
    // below.
    f.data = frame::make_bytes(std::vector<std::uint8_t>(src, src + n));
    // Stamps from another clock are not passed on as device time. A stamp of 12 s and 345678
    // microseconds becomes 12345678000 ns.
    if ((b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC && b.timestamp.tv_sec >= 0) {
      unsigned __int128 ns = static_cast<unsigned __int128>(b.timestamp.tv_sec) * 1'000'000'000u +
                             static_cast<unsigned __int128>(b.timestamp.tv_usec) * 1000u;
      f.device_ns = ns > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ns);
    }
    xioctl(fd_, VIDIOC_QBUF, &b);
    return std::optional<DeviceFrame>(std::move(f));
  }

  std::optional<Interrupter> interrupter() const override {
    // A weak pointer lets the interrupter outlive the device: once the Wake is gone, the call does
    // nothing.
    std::weak_ptr<Wake> w = wake_;
    return Interrupter([w] {
      auto wake = w.lock();
      if (!wake) return;
      std::lock_guard lock(wake->mutex);
      // Set before the write, so a read woken by the eventfd is sure to see it.
      wake->interrupted = true;
      if (wake->fd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake->fd, &one, sizeof one);
      }
    });
  }

 private:
  struct Wake {
    std::mutex mutex;
    int fd = -1;
    std::atomic<bool> interrupted{false};
  };
  int fd_;
  std::vector<std::pair<Format, std::uint32_t>> types_;
  std::shared_ptr<Wake> wake_;
  std::vector<Buffer> buffers_;
  bool streaming_ = false;
};

// Every (mode, pixel format) the device lists: discrete sizes and intervals.
std::vector<std::pair<Format, std::uint32_t>> native_types(int fd) {
  std::vector<std::pair<Format, std::uint32_t>> out;
  for (std::uint32_t i = 0;; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_ENUM_FMT, &d) < 0) break;
    std::string code = fourcc_text(d.pixelformat);
    for (std::uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum fs{};
      fs.index = s;
      fs.pixel_format = d.pixelformat;
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) < 0 || fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      bool any = false;
      for (std::uint32_t k = 0;; ++k) {
        v4l2_frmivalenum iv{};
        iv.index = k;
        iv.pixel_format = d.pixelformat;
        iv.width = fs.discrete.width;
        iv.height = fs.discrete.height;
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0 || iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        // V4L2 lists the time per frame, so swapping the fraction gives the rate: 1/30 s becomes
        // 30/1.
        std::uint32_t num = iv.discrete.denominator, den = iv.discrete.numerator;
        out.push_back({Format{code, fs.discrete.width, fs.discrete.height, num, den == 0 ? 1u : den}, d.pixelformat});
        any = true;
      }
      // A size without discrete intervals is still listed, with the rate 0/1.
      if (!any) out.push_back({Format{code, fs.discrete.width, fs.discrete.height, 0, 1}, d.pixelformat});
    }
  }
  return out;
}

class V4l2Backend final : public Backend {
 public:
  explicit V4l2Backend(fs::path dir) : dir_(std::move(dir)) {}

  // Keeps the nodes named video plus a number that can capture. A folder that cannot be opened
  // gives an empty list, and a node that cannot be opened is skipped.
  std::expected<std::vector<DeviceEntry>, Error> enumerate() override {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
      auto name = e.path().filename().string();
      if (!name.starts_with("video")) continue;
      auto rest = name.substr(5);
      if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      nodes.push_back({std::stoi(rest), e.path().string()});
    }
    // Sorted by number rather than text, so video2 comes before video10.
    std::sort(nodes.begin(), nodes.end());
    std::vector<DeviceEntry> out;
    for (const auto& [_, path] : nodes) {
      int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      v4l2_capability cap{};
      // capabilities describes the whole device and device_caps this node alone, so the latter
      // decides when it is given; one camera can have further nodes that do not capture video.
      bool capture = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                     ((cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities) &
                         V4L2_CAP_VIDEO_CAPTURE;
      ::close(fd);
      if (!capture) continue;
      DeviceEntry d;
      d.link = path;
      // The length is bounded by the field size, so the copy stops there even if no closing zero
      // is found.
      std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
      if (!card.empty()) d.name = card;
      d.usb = usb_of(path);
      out.push_back(std::move(d));
    }
    return out;
  }

  std::expected<std::unique_ptr<Device>, Error> activate(const DeviceEntry& entry, const std::string& name) override {
    std::string ctx = fmt::format("opening `{}` (in use by another app, or camera access blocked?)", name);
    if (!entry.link) return std::unexpected(Error::device(ctx, "no device path"));
    // O_NONBLOCK matters later: read_frame relies on DQBUF returning EAGAIN instead of blocking.
    // The V4l2Device made below takes over fd and closes it in its destructor.
    int fd = ::open(entry.link->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::device(ctx, last_error()));
    auto types = native_types(fd);
    return std::unique_ptr<Device>(std::make_unique<V4l2Device>(fd, std::move(types)));
  }

 private:
  fs::path dir_;
};

std::atomic<BackendFactory> factory{nullptr};

}  // namespace

void set_backend_factory(BackendFactory f) { factory.store(f); }

std::expected<std::unique_ptr<Backend>, Error> platform() {
  // A stored factory replaces the V4L2 back end; storing null brings it back.
  if (auto f = factory.load()) return f();
  return std::unique_ptr<Backend>(std::make_unique<V4l2Backend>("/dev"));
}

}  // namespace harlen::camera::mf
