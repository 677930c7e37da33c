/*
 * Turns a Sidecar into indented JSON and back, and checks that its contents hold together.
 * from_json parses and then runs validate, so a sidecar it returns has passed those checks, while
 * to_json does not validate what it writes. read_text loads a whole file and hands back only valid
 * UTF-8.
 */
#include "harlen/sidecar.hpp"

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "skelder/utf8.hpp"

namespace harlen::sidecar {

// Makes one pass without parsing. It expects well-formed JSON with no spaces between tokens, as
// those would be copied through, and balanced brackets, since depth sets the indent. For example,
// {"a":[1]} comes out on five lines.
std::string pretty_json(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  int depth = 0;
  bool in_string = false, escaped = false;
  auto newline = [&] {
    out.push_back('\n');
    out.append(std::size_t(depth) * 2, ' ');
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (in_string) {
      out.push_back(c);
      // The character after a backslash is copied without meaning, so an escaped quote does not
      // end the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out.push_back(in[++i]);
          break;
        }
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline();
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::expected<std::string, Error> Sidecar::to_json() const {
  Sidecar copy = *this;
  // JSON has no infinity or NaN, so such a nominal rate is cleared, on a copy because this object
  // must not change.
  if (copy.fps.nominal && !std::isfinite(*copy.fps.nominal)) copy.fps.nominal.reset();
  return pretty_json(skelder::json::to_json(copy));
}

std::expected<Sidecar, Error> Sidecar::from_json(std::string_view text) {
  auto r = skelder::json::from_text<Sidecar>(text);
  if (!r) return std::unexpected(Error::invalid_sidecar(r.error().to_string()));
  if (auto v = r->validate(); !v) return std::unexpected(v.error());
  return std::move(*r);
}

std::expected<void, Error> Sidecar::validate() const {
  if (version != 1) return std::unexpected(Error::invalid_sidecar(fmt::format("version {} (this library reads 1..={})", version, 1)));
  if (frames.empty()) return std::unexpected(Error::invalid_sidecar("no frames"));
  // trigger_index may equal the frame count, one past the last frame, but impact_index has to name
  // a real frame.
  if (trigger_index > frames.size() || impact_index >= frames.size())
    return std::unexpected(
        Error::invalid_sidecar(fmt::format("trigger/impact index out of range ({} frames)", frames.size())));
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    // Gaps between frames are allowed, overlap is not: a frame at 100 with length 50 sets end to
    // 150, so the next may start at 150 but not at 149.
    if (f.offset < end)
      return std::unexpected(Error::invalid_sidecar(
          fmt::format("frame {} starts at {} inside the previous frame (which ends at {})", i, f.offset, end)));
    if (f.offset > UINT64_MAX - f.len) return std::unexpected(Error::invalid_sidecar(fmt::format("frame {} ends past 2^64", i)));
    end = f.offset + f.len;
  }
  return {};
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(s).str();
  if (!skelder::utf8::valid(text)) return std::nullopt;
  return text;
}

}  // namespace harlen::sidecar
