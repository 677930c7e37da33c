#include "brivane/app/actors/web/routes/clips.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>


#include <fcntl.h>
#include <unistd.h>

#include "brivane/app/actors/web/blocking.hpp"
#include "brivane/app/actors/web/routes/blocking.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/cameras/cameras.hpp"
#include "skelder/codec.hpp"

namespace brivane::actors::web::routes::clips {

namespace fs = std::filesystem;
using http::beast_http::field;

namespace {

constexpr std::string_view kPoseSuffix = ".pose.json";
constexpr std::string_view kSwingSuffix = ".swing.json";

constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[std::size_t(tm.tm_wday) % 7].data(),
                tm.tm_mday, kMonths[std::size_t(tm.tm_mon) % 12].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::optional<int> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"); none for anything else.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto day = digits(text.substr(5, 2));
  const auto year = digits(text.substr(12, 4));
  const auto hour = digits(text.substr(17, 2));
  const auto minute = digits(text.substr(20, 2));
  const auto second = digits(text.substr(23, 2));
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == text.substr(8, 3)) month = int(i);
  }
  if (!day || !year || !hour || !minute || !second || month < 0 || *day < 1 || *day > 31 || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  return timegm(&tm);
}

std::optional<std::time_t> header_date(const http::Request& request, field name) {
  auto it = request.find(name);
  if (it == request.end()) return std::nullopt;
  return parse_http_date(http::to_std(it->value()));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One byte range as written: first and last, first only, or a suffix length.
struct ByteRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;  // with `first` absent: the suffix length
};

// What a Range header asks: nothing usable (ignored), one range, or several.
struct RangeAsk {
  enum class Kind { Ignored, One, Several } kind = Kind::Ignored;
  ByteRange range;
};

RangeAsk parse_range(std::string_view value) {
  value = trim(value);
  constexpr std::string_view unit = "bytes=";
  if (value.size() < unit.size()) return {};
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != unit[i]) return {};
  }
  value.remove_prefix(unit.size());
  std::vector<ByteRange> ranges;
  while (true) {
    const auto comma = value.find(',');
    const auto part = trim(value.substr(0, comma));
    if (!part.empty()) {
      const auto dash = part.find('-');
      if (dash == std::string_view::npos) return {};
      const auto a = trim(part.substr(0, dash));
      const auto b = trim(part.substr(dash + 1));
      ByteRange range;
      if (a.empty()) {
        range.last = number(b);
        if (!range.last) return {};
      } else {
        range.first = number(a);
        if (!range.first) return {};
        if (!b.empty()) {
          range.last = number(b);
          if (!range.last || *range.last < *range.first) return {};
        }
      }
      ranges.push_back(range);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (ranges.empty()) return {};
  if (ranges.size() > 1) return {RangeAsk::Kind::Several, {}};
  return {RangeAsk::Kind::One, ranges.front()};
}

std::string_view content_type(const fs::path& path) {
  const auto ext = path.extension().string();
  if (ext == ".avi") return "video/x-msvideo";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

http::Response unsatisfiable(std::uint64_t size, std::string_view body) {
  auto res = http::empty(http::Status::range_not_satisfiable);
  res.set(field::content_range, "bytes */" + std::to_string(size));
  if (!body.empty()) {
    res.set(field::content_type, http::to_beast(http::kPlainText));
    res.body() = std::string(body);
  }
  res.prepare_payload();
  return res;
}

}  // namespace

std::optional<ClipFileName> split_file_name(std::string_view name) {
  if (name.size() >= kPoseSuffix.size() && name.ends_with(kPoseSuffix)) {
    return ClipFileName{std::string(name.substr(0, name.size() - kPoseSuffix.size())), "pose.json"};
  }
  if (name.size() >= kSwingSuffix.size() && name.ends_with(kSwingSuffix)) {
    return ClipFileName{std::string(name.substr(0, name.size() - kSwingSuffix.size())), "swing.json"};
  }
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return ClipFileName{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

namespace {

// The bytes of one file from an offset, read while they are sent.
class FileSource final : public http::BodySource, public std::enable_shared_from_this<FileSource> {
 public:
  FileSource(int fd, std::uint64_t first, std::uint64_t length, std::shared_ptr<BlockingPool> pool)
      : fd_(fd), at_(first), left_(length), pool_(std::move(pool)) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { ::close(fd_); }

  void next(Done done) override {
    if (left_ == 0) return done(std::nullopt);
    auto read = [self = shared_from_this(), done = std::move(done)]() mutable { done(self->read_piece()); };
    if (!pool_) return read();
    // A full pool must not cut the file short: the piece is read here then.
    auto shared = std::make_shared<decltype(read)>(std::move(read));
    if (!pool_->try_post([shared] { (*shared)(); })) (*shared)();
  }

 private:
  Piece read_piece() {
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(left_, kFilePiece)), '\0');
    std::size_t got = 0;
    while (got < piece.size()) {
      const auto n = ::pread(fd_, piece.data() + got, piece.size() - got, static_cast<off_t>(at_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::string("reading the file failed: ") + std::strerror(errno));
      if (n == 0) return std::unexpected(std::string("the file got shorter while it was sent"));
      got += static_cast<std::size_t>(n);
    }
    at_ += got;
    left_ -= got;
    return piece;
  }

  const int fd_;
  std::uint64_t at_;
  std::uint64_t left_;
  const std::shared_ptr<BlockingPool> pool_;
};

}  // namespace

http::Response serve_file(const http::Request& request, const fs::path& path, std::shared_ptr<BlockingPool> pool) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return http::empty(http::Status::not_found);
  if (ec || !fs::is_regular_file(status)) return http::empty(http::Status::internal_server_error);
  const auto size = fs::file_size(path, ec);
  if (ec) return http::empty(http::Status::internal_server_error);
  const auto written = fs::last_write_time(path, ec);
  if (ec) return http::empty(http::Status::internal_server_error);
  const auto modified = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written)));
  const auto last_modified = http_date(modified);

  const auto headed = [&](http::Status code) {
    auto res = http::empty(code);
    res.set(field::accept_ranges, "bytes");
    res.set(field::last_modified, last_modified);
    return res;
  };

  if (auto since = header_date(request, field::if_unmodified_since); since && modified > *since) {
    return headed(http::Status::precondition_failed);
  }
  const bool get = request.method() == http::Verb::get || request.method() == http::Verb::head;
  if (auto since = header_date(request, field::if_modified_since); get && since && modified <= *since) {
    return headed(http::Status::not_modified);
  }

  std::uint64_t first = 0;
  std::uint64_t length = size;
  bool partial = false;
  if (auto range = request.find(field::range); get && range != request.end()) {
    const auto ask = parse_range(http::to_std(range->value()));
    if (ask.kind == RangeAsk::Kind::Several) return unsatisfiable(size, "Cannot serve multipart range requests");
    if (ask.kind == RangeAsk::Kind::One) {
      if (!ask.range.first) {
        const auto suffix = *ask.range.last;
        if (suffix == 0 || size == 0) return unsatisfiable(size, {});
        length = std::min(suffix, size);
        first = size - length;
      } else {
        if (*ask.range.first >= size) return unsatisfiable(size, {});
        first = *ask.range.first;
        const auto last = std::min(ask.range.last.value_or(size - 1), size - 1);
        length = last - first + 1;
      }
      partial = true;
    }
  }

  auto res = headed(partial ? http::Status::partial_content : http::Status::ok);
  res.set(field::content_type, http::to_beast(content_type(path)));
  if (partial) {
    res.set(field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                                      std::to_string(size));
  }
  if (request.method() == http::Verb::head) {
    res.content_length(length);
    return res;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return http::empty(errno == ENOENT ? http::Status::not_found : http::Status::internal_server_error);
  res.content_length(length);
  res.body().set_source(std::make_shared<FileSource>(fd, first, length, std::move(pool)));
  return res;
}

void get_shot_video(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const auto shot_id = exchange.param("shot_id").value_or(std::string_view{});
  const auto videos = state->system->cameras()->clips().videos(shot_id);
  exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(videos)));
}

void get_shot_video_file(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const std::string shot_id(exchange.param("shot_id").value_or(std::string_view{}));
  const std::string file(exchange.param("file").value_or(std::string_view{}));
  std::optional<fs::path> path;
  if (auto name = split_file_name(file)) {
    path = state->system->cameras()->clips().file(shot_id, name->camera, name->kind);
    // The clip store names its files by the camera and the kind; a camera
    // entry that would name another folder is not served.
    if (path && path->filename() != fs::path(name->camera + "." + name->kind)) path.reset();
  }
  if (!path) {
    return exchange.respond(text_response(http::Status::not_found,
                                          "no clip '" + file + "' for shot '" + shot_id + "'"));
  }
  on_blocking(*state, exchange, [state, exchange, path = std::move(*path)] {
    auto res = serve_file(exchange.request(), path, state->blocking);
    res.set(field::cache_control, "private, no-cache");
    exchange.respond(std::move(res));
  });
}

}  // namespace brivane::actors::web::routes::clips
