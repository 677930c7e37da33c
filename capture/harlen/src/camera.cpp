/*
 * Finds cameras through the platform backend, parses mode requests and opens a camera in a fitting
 * mode. Both list() and open() enumerate the devices and name them through identify(), so an id
 * from a listing can be handed to open(). There choose_format() picks an MJPEG mode, the device is
 * started and its CameraInfo joins a mutex-guarded list of held cameras. Listing answers for those
 * from the stored entry, without activating the device again, until the Held destructor removes
 * it.
 */
#include "harlen/camera.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <set>

#include "brivane/loose.hpp"
#include "harlen/mf.hpp"
#include "skelder/numconv.hpp"

namespace harlen::camera {

namespace {

// Every Unicode white-space character counts, as the settings read them.
using brivane::records::trim_white;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts one leading plus sign, then decimal digits only. A number past 32 bits, such as
// 4294967296, gives nullopt instead of a wrapped value.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_f64(std::string_view s) {
  bool neg = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The words for infinity and NaN count as numbers here, so a caller must check for finite values
  // itself, as from_str() does.
  if (iequals(s, "inf") || iequals(s, "infinity")) return neg ? -INFINITY : INFINITY;
  if (iequals(s, "nan")) return NAN;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  double v = 0;
  auto [p, ec] = skelder::num::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (p != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as decimal parsing does.
    v = (s.find_first_of("eE") != std::string_view::npos && s.substr(s.find_first_of("eE") + 1).starts_with('-'))
            ? 0.0
            : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

// Rates in a total order (NaN above everything).
int cmp_rate(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Guards held_list(), which hands out a plain reference: take this lock before the call and keep
// it while the list is in use.
std::mutex held_mutex;
std::vector<CameraInfo>& held_list() {
  static std::vector<CameraInfo> list;
  return list;
}

std::string identify_name(const mf::DeviceEntry& e, std::size_t index) {
  return e.name ? *e.name : fmt::format("camera {}", index);
}

}  // namespace

std::expected<FormatRequest, Error> FormatRequest::from_str(std::string_view text) {
  auto fail = [&] {
    return std::unexpected(
        Error::invalid_argument(fmt::format("video mode `{}`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120", text)));
  };
  auto t = trim_white(text);
  if (iequals(t, "auto")) return FormatRequest::automatic();
  auto at = t.find('@');
  if (at == std::string_view::npos) return fail();
  auto rate_text = trim_white(t.substr(at + 1));
  auto size = t.substr(0, at);
  // The first x, X or multiplication sign is the separator. The sign takes two bytes in UTF-8, so
  // sep_len records how much to skip before the height.
  std::size_t sep = std::string_view::npos, sep_len = 0;
  for (std::size_t i = 0; i < size.size(); ++i) {
    if (size[i] == 'x' || size[i] == 'X') {
      sep = i;
      sep_len = 1;
      break;
    }
    if (size.substr(i).starts_with("\u00D7")) {
      sep = i;
      sep_len = 2;
      break;
    }
  }
  if (sep == std::string_view::npos) return fail();
  auto w = parse_u32(trim_white(size.substr(0, sep)));
  auto h = parse_u32(trim_white(size.substr(sep + sep_len)));
  auto fps = parse_f64(rate_text);
  // Zero sizes and rates that are zero, negative, infinite or NaN are refused, so 1280x720@120
  // passes with 1280, 720 and 120.0 while 1280x720@0 fails.
  if (!w || !h || !fps || *w == 0 || *h == 0 || !std::isfinite(*fps) || !(*fps > 0)) return fail();
  return FormatRequest::exact(*w, *h, *fps);
}

std::string FormatRequest::text() const {
  if (auto* e = std::get_if<Exact>(&value)) return fmt::format("{}x{}@{}", e->width, e->height, frame::fmt_fps(e->fps));
  return "auto";
}

// Considers MJPEG modes alone and returns a copy, so the pointers into formats don't outlive the
// call. An exact request needs the same size and a near rate; an automatic one takes the fastest
// mode under 120.5 fps, if there is one.
std::expected<Format, Error> choose_format(std::string_view id, const std::vector<Format>& formats,
                                           const FormatRequest& request) {
  std::vector<const Format*> mj;
  for (const auto& f : formats)
    if (f.is_mjpeg()) mj.push_back(&f);
  if (mj.empty()) {
    std::set<std::string> codes;
    for (const auto& f : formats) codes.insert(f.fourcc);
    std::string list;
    for (const auto& c : codes) list += (list.empty() ? "" : ", ") + c;
    if (list.empty()) list = "no modes";
    return std::unexpected(Error::no_mjpeg_mode(id, list));
  }
  if (auto* e = std::get_if<FormatRequest::Exact>(&request.value)) {
    const Format* best = nullptr;
    double best_diff = 0;
    for (auto* f : mj) {
      if (f->width != e->width || f->height != e->height) continue;
      double d = std::fabs(f->fps() - e->fps);
      // The rate must be less than 0.5 away, so a request for 30 accepts 29.97 but not 29.5. The
      // nearest wins, and on equal distance the earlier mode stays.
      if (!(d < 0.5)) continue;
      if (!best || d < best_diff) {
        best = f;
        best_diff = d;
      }
    }
    if (!best) {
      std::string avail;
      for (auto* f : mj) avail += (avail.empty() ? "" : ", ") + f->mode_text();
      return std::unexpected(Error::mode_unavailable(id, request.text(), avail));
    }
    return *best;
  }
  const Format* best = nullptr;
  for (auto* f : mj) {
    if (!(cmp_rate(f->fps(), 120.5) < 0)) continue;
    if (!best) {
      best = f;
      continue;
    }
    int c = cmp_rate(f->fps(), best->fps());
    // With 60, 120 and 240 fps on offer this settles on 120. Equal rates go to the larger area,
    // and >= lets a later mode replace an equal one.
    if (c > 0 || (c == 0 && f->area() >= best->area())) best = f;
  }
  if (best) return *best;
  // Reached when no mode is below 120.5 fps: from 180 and 240 it takes 180. mj isn't empty, so
  // best is set by the first pass and can be dereferenced.
  for (auto* f : mj) {
    if (!best) {
      best = f;
      continue;
    }
    int c = cmp_rate(f->fps(), best->fps());
    if (c < 0 || (c == 0 && f->area() > best->area())) best = f;
  }
  return *best;
}

std::optional<UsbId> UsbId::from_device_path(std::string_view path) {
  std::string lower(path);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // Reads the four hex digits after the first occurrence of tag in the lowercased path; vid_00ff
  // gives 255. Too few characters or a non-hex one gives nullopt, and one missing half discards
  // the whole id.
  auto hex4 = [&](std::string_view tag) -> std::optional<std::uint16_t> {
    auto p = lower.find(tag);
    if (p == std::string::npos || p + tag.size() + 4 > lower.size()) return std::nullopt;
    std::string_view digits(lower.data() + p + tag.size(), 4);
    std::uint16_t v = 0;
    for (char c : digits) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = std::uint16_t(v * 16 + d);
    }
    return v;
  };
  auto vid = hex4("vid_");
  auto pid = hex4("pid_");
  if (!vid || !pid) return std::nullopt;
  return UsbId{*vid, *pid};
}

std::string UsbId::text() const { return fmt::format("{:04x}:{:04x}", vid, pid); }

Held::~Held() {
  if (!live_) return;
  std::lock_guard lock(held_mutex);
  auto& l = held_list();
  auto it = std::find_if(l.begin(), l.end(), [&](const CameraInfo& c) { return c.id == id_; });
  if (it != l.end()) l.erase(it);
}

std::vector<CameraInfo> held() {
  std::lock_guard lock(held_mutex);
  return held_list();
}

// The body runs before member destructors, so the device is released first, whatever order the
// members are declared in.
Camera::~Camera() { device_.reset(); }

// An empty optional means the read brought no frame, which is not an error. Width and height come
// from the format chosen at opening, not from the read.
std::expected<std::optional<Frame>, Error> Camera::next_frame(std::chrono::nanoseconds) {
  auto r = device_->read_frame();
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::optional<Frame>{};
  Frame f;
  f.device_ns = (*r)->device_ns;
  f.data = std::move((*r)->data);
  f.host_ns = (*r)->host_ns;
  f.seq = seq_++;
  f.width = format_.width;
  f.height = format_.height;
  return std::optional<Frame>(std::move(f));
}

namespace {
struct Identified {
  std::string id;
  std::string name;
  std::optional<UsbId> usb;
};
// The device link is the id when there is one, and USB numbers from the backend win over those
// parsed from it. Without a link the name doubles as the id; a made-up name such as camera 2
// depends on the enumeration order.
Identified identify(const mf::DeviceEntry& e, std::size_t index) {
  Identified i;
  i.name = identify_name(e, index);
  if (e.link) {
    i.id = *e.link;
    i.usb = e.usb ? e.usb : UsbId::from_device_path(*e.link);
  } else {
    i.id = i.name;
  }
  return i;
}
}  // namespace

std::expected<std::vector<CameraInfo>, Error> list() {
  auto backend = mf::platform();
  if (!backend) return std::unexpected(backend.error());
  auto entries = (*backend)->enumerate();
  if (!entries) return std::unexpected(entries.error());
  std::vector<CameraInfo> out;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto ident = identify((*entries)[i], i);
    {
      // The lock covers just the lookup and copy, so it isn't held while a device is activated
      // below.
      std::lock_guard lock(held_mutex);
      auto& l = held_list();
      auto it = std::find_if(l.begin(), l.end(), [&](const CameraInfo& c) { return c.id == ident.id; });
      if (it != l.end()) {
        out.push_back(*it);
        continue;
      }
    }
    CameraInfo info{ident.id, ident.name, ident.usb, {}, std::nullopt};
    auto dev = (*backend)->activate((*entries)[i], ident.name);
    if (dev) {
      info.formats = (*dev)->formats();
    } else {
      // A device that can't be activated still appears in the listing, with no formats and the
      // reason in probe_error.
      info.probe_error = dev.error().message();
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::expected<std::unique_ptr<Camera>, Error> open(std::string_view id, const FormatRequest& request) {
  auto backend = mf::platform();
  if (!backend) return std::unexpected(backend.error());
  auto entries = (*backend)->enumerate();
  if (!entries) return std::unexpected(entries.error());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto ident = identify((*entries)[i], i);
    if (ident.id != id) continue;
    auto dev = (*backend)->activate((*entries)[i], ident.name);
    if (!dev) return std::unexpected(dev.error());
    CameraInfo info{ident.id, ident.name, ident.usb, (*dev)->formats(), std::nullopt};
    auto fmt = choose_format(info.id, info.formats, request);
    if (!fmt) return std::unexpected(fmt.error());
    if (auto s = (*dev)->start(*fmt); !s) return std::unexpected(s.error());
    {
      std::lock_guard lock(held_mutex);
      // Registered only once the device has started, so the earlier error returns leave no entry
      // behind. The Held below takes over the removal and is built before info is moved away.
      held_list().push_back(info);
    }
    Held h{info.id};
    return std::make_unique<Camera>(std::move(h), std::move(info), std::move(*fmt), std::move(*dev));
  }
  return std::unexpected(Error::no_camera(id));
}

}  // namespace harlen::camera

namespace harlen::camera::mf {

std::string fourcc_text(std::uint32_t code) {
  // The lowest byte is the first character: 0x47504A4D becomes M, J, P, G.
  char b[4] = {char(code & 0xff), char((code >> 8) & 0xff), char((code >> 16) & 0xff), char((code >> 24) & 0xff)};
  bool plain = true;
  for (char c : b)
    if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) plain = false;
  if (plain) {
    std::string s(b, 4);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // These small codes contain zero bytes, so they fail the plain test above and end up here.
  switch (code) {
    case 20: return "RGB24";
    case 21: return "ARGB32";
    case 22: return "RGB32";
    case 23: return "RGB565";
    case 24: return "RGB555";
    case 50: return "L8";
    default: return fmt::format("0x{:08x}", code);
  }
}

}  // namespace harlen::camera::mf
