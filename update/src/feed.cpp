/*
 * Fetches the signed description of the offered release, checks it and keeps it for later runs. An
 * envelope is JSON holding a base64 payload and its signature; parse_envelope verifies the
 * signature before it reads the payload as JSON, and passes both layers through fields, which is
 * stricter about names than the parser. Session::discover fetches on a spawned task and applies
 * the outcome through post, where a new release may replace the target only by moving forward. The
 * accepted envelope is saved as discovery.json, and load_discovery puts it through the same checks
 * when it reads it back.
 */
#include "glenvare/feed.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "glenvare/game.hpp"
#include "glenvare/version.hpp"
#include "service_session.hpp"

namespace glenvare {
namespace {

using json = nlohmann::json;

// Watches the SAX events of one document: the top-level object's member
// names, and member values that are the literal null.
class StrictObject final : public nlohmann::json_sax<json> {
 public:
  // The names are views, so the text they were split from must outlive the parse.
  explicit StrictObject(std::vector<std::string_view> allowed) : allowed_(std::move(allowed)) {}

  bool null() override { return value(true); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (!value()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Arrays raise the depth as well as objects, so only members of the outermost object are held
    // to the list; nested names pass unchecked.
    if (depth_ != 1) return true;
    if (name.find(' ') != std::string::npos) return false;
    bool known = false;
    for (auto a : allowed_) known = known || a == name;
    if (!known) return false;
    // The JSON parser itself would accept a repeated name and keep a single value, hiding the
    // other one.
    for (const auto& s : seen_)
      if (s == name) return false;
    seen_.push_back(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A null directly in the top-level object is refused; the caller has
  // already seen that the document opens with an object.
  bool value(bool is_null = false) { return !(is_null && depth_ == 1); }

  std::vector<std::string_view> allowed_;
  std::vector<std::string> seen_;
  int depth_ = 0;
};

// Returns views into the argument: "payload signature" gives "payload" and "signature". Names must
// be separated by exactly one space, as a second one would yield an empty name.
std::vector<std::string_view> split_names(std::string_view allowed) {
  std::vector<std::string_view> out;
  while (!allowed.empty()) {
    auto pos = allowed.find(' ');
    out.push_back(allowed.substr(0, pos));
    if (pos == std::string_view::npos) break;
    allowed.remove_prefix(pos + 1);
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A continuation
    // byte such as 0x80 matches no case, gets 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    // Refuses values written with more bytes than they need, surrogates and values past the end of
    // Unicode. For example C0 AF decodes to 0x2F, which is below 0x80 and belongs in one byte.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

// The code points of the general category C: control, format, surrogate,
// private use and unassigned.
bool other_category(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range ranges[] = {
#include "other_category_table.inc"
  };
  // Finds the first range that starts after c; only the one before it can hold c. With ranges
  // 10-20 and 30-40, the value 25 finds the second, steps back to the first and fails because 25
  // is above 20. The table must therefore be sorted and free of overlaps.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](std::uint32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

Status invalid() { return fail(kInvalidRelease); }

bool valid_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // With digits proven here, the stoi calls below cannot throw, nor accept a sign or a space.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(5, 2))),
      d = std::stoi(std::string(s.substr(8, 2)));
  // The calendar check knows month lengths and leap years: 2023-02-29 is refused and 2024-02-29
  // passes.
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                     std::chrono::day{static_cast<unsigned>(d)}}
      .ok();
}

bool only_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

constexpr std::int64_t kMaxSequence = 9007199254740991;
// This is 128 GiB. With both sizes held to it, adding them cannot come near the 64-bit limit.
constexpr std::int64_t kMaxBytes = 137438953472;

}  // namespace

// Checks that the text is one JSON object whose own members are all on the allowed list, not
// repeated and not null. It does not ask for every allowed name to be present, so callers must
// deal with missing ones.
Status fields(std::string_view bytes, std::string_view allowed) {
  if (!valid_utf8(bytes)) return invalid();
  // A byte-order mark is not white space.
  if (bytes.starts_with("\xEF\xBB\xBF")) return invalid();
  auto first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || bytes[first] != '{') return invalid();
  StrictObject sax(split_names(allowed));
  // The final true asks for strict parsing, which refuses anything but white space after the
  // object.
  if (!json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, true)) return invalid();
  return {};
}

// Accepts only the exact text that encode_base64 would produce for the same bytes, so each value
// has one accepted spelling. Empty text gives an empty vector, not a failure.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  if (!text.empty()) {
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes. "TQ==" gives 3, and taking off the 2 padding
    // characters leaves the single byte 0x4D.
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
  } else {
    out.clear();
  }
  // Catches what the decoder lets through, such as surrounding white space or unused bits that are
  // set: "TR==" decodes to the same byte as "TQ==" but encodes back to "TQ==".
  if (encode_base64(out) != text) return std::nullopt;
  return out;
}

std::string encode_base64(const std::vector<unsigned char>& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating zero that
  // EVP_EncodeBlock writes. Four bytes need 8 + 1, and the resize below drops the extra one.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool verify_ed25519(const std::vector<unsigned char>& public_key, std::string_view message,
                    const std::vector<unsigned char>& signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named, and OpenSSL verifies it in this one call
  // over the whole message.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Text that is not valid UTF-8 counts as bad too. The decoding below leans on that test and
// repeats none of its checks.
bool has_control_or_unassigned(std::string_view s) {
  if (!valid_utf8(s)) return true;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += n;
    // The line feed is the only control character let through, so a tab or a carriage return makes
    // the text bad.
    if (cp != '\n' && other_category(cp)) return true;
  }
  return false;
}

std::string feed_address(const BuildSettings& build) {
  return build.origin + "/release-feeds/v1/" + build.channel + "/windows/x64/latest.json";
}

// Turns the bytes of a feed into a checked manifest. Each failure gives the same kInvalidRelease,
// so the caller cannot tell which test refused the release.
Result<Manifest> parse_envelope(const BuildSettings& build, std::string_view bytes) {
  if (bytes.size() > kMaxEnvelope) return fail(kInvalidRelease);
  if (!fields(bytes, "payload signature")) return fail(kInvalidRelease);
  auto envelope = json::parse(bytes, nullptr, false);
  if (envelope.is_discarded()) return fail(kInvalidRelease);
  // A missing member is added here as null, and the type test below then refuses it.
  const auto& p = envelope["payload"];
  const auto& s = envelope["signature"];
  if (!p.is_string() || !s.is_string()) return fail(kInvalidRelease);
  auto key = decode_base64(build.signing_key);
  auto payload = decode_base64(p.get_ref<const std::string&>());
  auto signature = decode_base64(s.get_ref<const std::string&>());
  if (!key || key->size() != 32 || !payload || !signature) return fail(kInvalidRelease);
  std::string_view payload_text(reinterpret_cast<const char*>(payload->data()), payload->size());
  // The signature covers the decoded payload bytes, not their base64 text. Nothing in the payload
  // is parsed before this passes.
  if (!verify_ed25519(*key, payload_text, *signature)) return fail(kInvalidRelease);

  if (!fields(payload_text,
              "schemaVersion product channel platform architecture version buildId sequence installation "
              "minimumUpdaterProtocol minimumOS url downloadBytes expandedBytes sha256 releasedOn notes"))
    return fail(kInvalidRelease);
  auto doc = json::parse(payload_text, nullptr, false);
  if (doc.is_discarded()) return fail(kInvalidRelease);
  Manifest m;
  // Cleared by a member of the wrong type. A missing member does not clear it: its field keeps its
  // initial value and has to pass the checks below.
  bool typed = true;
  auto text = [&](const char* name, std::string& out) {
    if (auto it = doc.find(name); it != doc.end()) {
      if (!it->is_string()) typed = false;
      else out = it->get<std::string>();
    }
  };
  auto integer = [&](const char* name, std::int64_t& out) {
    if (auto it = doc.find(name); it != doc.end()) {
      // A value above INT64_MAX would turn negative in the conversion, so it is refused. A number
      // written with a fraction, such as 2.0, is no integer here.
      if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)) typed = false;
      else out = it->get<std::int64_t>();
    }
  };
  integer("schemaVersion", m.SchemaVersion);
  text("product", m.Product);
  text("channel", m.Channel);
  text("platform", m.Platform);
  text("architecture", m.Architecture);
  text("version", m.Version);
  text("buildId", m.BuildId);
  integer("sequence", m.Sequence);
  text("installation", m.Installation);
  integer("minimumUpdaterProtocol", m.MinimumUpdaterProtocol);
  text("minimumOS", m.MinimumOS);
  text("url", m.Url);
  integer("downloadBytes", m.DownloadBytes);
  integer("expandedBytes", m.ExpandedBytes);
  text("sha256", m.Sha256);
  text("releasedOn", m.ReleasedOn);
  text("notes", m.Notes);
  if (!typed) return fail(kInvalidRelease);

  // Later code builds on these limits: download casts both sizes to unsigned, which needs them to
  // be positive.
  bool ok = is_release_version(m.Version) && valid_date(m.ReleasedOn) && m.SchemaVersion == 2 &&
            m.Product == "Glenvare" && m.Channel == build.channel && m.Platform == "windows" &&
            m.Architecture == "x64" && m.Installation == "windows-staged-v1" && m.MinimumUpdaterProtocol == 1 &&
            m.Sequence >= 1 && m.Sequence <= kMaxSequence && m.DownloadBytes >= 1 && m.DownloadBytes <= kMaxBytes &&
            m.ExpandedBytes >= 1 && m.ExpandedBytes <= kMaxBytes && m.BuildId.size() >= 7 && m.BuildId.size() <= 40 &&
            only_hex(m.BuildId) && is_lower_hex(m.Sha256, 64) && m.Notes.size() <= 4096 &&
            !has_control_or_unassigned(m.Notes) && os_version(m.MinimumOS).has_value();
  if (!ok) return fail(kInvalidRelease);
  std::string release = m.Version + "-" + m.BuildId;
  // The address must equal the one built from the other signed fields. Version 1.2.3 with build
  // abcdef0 gives the folder 1.2.3-abcdef0, and the file name repeats that and ends in the
  // package's hash.
  if (m.Url != build.origin + "/releases/" + release + "/Glenvare-" + release + "-windows-update-" + m.Sha256 + ".exe")
    return fail(kInvalidRelease);
  return m;
}

// The file must hold exactly the release's id; even a trailing newline would break the match. A
// file that cannot be read suppresses nothing.
bool suppressed(const Root& root, const Manifest& m) {
  auto text = read_file(root / "failed-release", 4096);
  return text && *text == m.id();
}

bool supported_os(const Manifest& m, const std::array<std::uint32_t, 4>& running) {
  auto minimum = os_version(m.MinimumOS);
  return minimum && os_at_least(running, *minimum);
}


// ---- the release check of the update service ------------------------------

namespace {

// What one check found. The spawned task fills it and moves it into the posted step, so the
// session's state is changed only there.
struct CheckOutcome {
  std::int64_t id = 0;
  std::optional<Manifest> manifest;  // none: the check failed
  std::string envelope;
  bool offline = false;
  std::string unsupported;  // why a verified release cannot run here
  std::string compared;     // which assumed Windows version a supported release was compared with
};

// An equal version is not newer, and neither is one that does not parse.
bool newer(const Manifest& m, const std::string& installed) {
  auto offered = version(m.Version);
  auto have = version(installed);
  return offered && have && *offered > *have;
}

}  // namespace

void Session::discover(bool manual) {
  // One check at a time: check stays set until the posted outcome clears it.
  if (check) return;
  auto now = Clock::now();
  if (manual) {
    // The gap runs from the last manual request that got past this test, even if the phase then
    // turned it away. Requests refused here do not extend it.
    if (last_manual && now - *last_manual < opt.times.manual_gap) return;
    last_manual = now;
  }
  const std::string& p = s.Phase;
  // A check raises Operation, which would make the posts of a running download stale, so it starts
  // only in phases without one.
  if (p != "none" && p != "storage" && p != "available" && p != "interrupted" && p != "invalidPackage" &&
      p != "interruptedOffline")
    return;
  ++s.Operation;
  previous = s.Check;
  ++check_id;
  Context ctx = Context::with_deadline(now + opt.times.check_deadline);
  check = ctx;
  s.Check = "checking";
  publish();

  spawn([this, ctx, id = check_id] {
    CheckOutcome out;
    out.id = id;
    // One byte more than allowed is asked for, so that parse_envelope can see an oversized body as
    // too large instead of getting one cut to fit.
    auto body = get_text(opt.http, ctx, feed_address(root.build), kMaxEnvelope + 1);
    if (body) {
      auto m = parse_envelope(root.build, *body);
      if (m) {
        const auto& running = *opt.running_os;
        // A verified release that cannot run here leaves the manifest empty, so the check ends
        // like a failed one, with the reason logged.
        if (auto os = os_supported(*m, running, opt.running_os_note); !os) {
          out.unsupported = os.error().message;
        } else {
          if (!opt.running_os_note.empty()) out.compared = os_compared(*m, *running, opt.running_os_note);
          out.manifest = std::move(*m);
          out.envelope = std::move(*body);
        }
      }
    }
    if (!out.manifest) out.offline = opt.is_offline();
    post([out = std::move(out)](Session& self) mutable {
      if (out.id != self.check_id) return;
      self.check.reset();
      // Other failures of a check are not logged; this one the user can
      // only learn from the log.
      if (!out.unsupported.empty()) log_error(self.root, out.unsupported);
      // A version the runner did not tell is said once in a run.
      if (!out.compared.empty() && !self.os_noted) log_error(self.root, out.compared);
      if (!out.compared.empty()) self.os_noted = true;
      auto& st = self.s;
      // Sequence 0 means that no target is held yet, since accepted manifests start at 1.
      if (out.manifest && self.target.Sequence != 0) {
        const Manifest& had = self.target;
        const Manifest& got = *out.manifest;
        auto v_got = version(got.Version), v_had = version(had.Version);
        // Keeps an old or altered feed from replacing the target. When sequence 7 is held, 6 is
        // refused, 7 passes only with the identical envelope, and 8 passes only with a higher
        // version.
        bool refused = got.Sequence < had.Sequence ||
                       (got.Sequence == had.Sequence && out.envelope != self.cached_envelope) ||
                       (got.Sequence > had.Sequence && !(v_got && v_had && *v_got > *v_had));
        if (refused) out.manifest.reset();
      }
      // Saved before the session takes it over, so a failed write leaves the old target in memory
      // to match the file on disk.
      if (out.manifest && !atomic_write(self.root / "discovery.json", out.envelope)) out.manifest.reset();
      if (!out.manifest) {
        st.Check = out.offline ? "offline" : "unavailable";
        // A release found earlier stays on offer and is marked as coming from the cache.
        if (!st.Release.empty()) st.Cached = true;
        self.publish();
        return;
      }
      self.cached_envelope = std::move(out.envelope);
      self.target = std::move(*out.manifest);
      st.Checked = utc_seconds(std::chrono::system_clock::now());
      (void)atomic_write(self.root / "checked.utc", st.Checked);
      st.Cached = false;
      st.Check = "current";
      if (newer(self.target, st.Installed) && !suppressed(self.root, self.target)) {
        // Seeing the same release again keeps its phase and numbers, so an "interrupted" or
        // "storage" state survives a repeated check.
        if (self.target.id() != st.Release) {
          st.Release = self.target.id();
          st.Target = self.target.Version;
          st.Total = self.target.DownloadBytes;
          st.Notes = self.target.Notes;
          st.Phase = "available";
          st.Received = st.Needed = st.Free = 0;
        }
        // "idle" goes with a release on offer; "current" from above stands when there is nothing
        // newer or the release is suppressed.
        st.Check = "idle";
      }
      self.publish();
    });
    ctx.cancel();
  });
}

void Session::load_discovery() {
  const auto path = root / "discovery.json";
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  auto bytes = read_file(path, kMaxEnvelope + 1);
  // A file that cannot be read is kept, while one that fails the checks below is deleted.
  if (!bytes) {
    log_error(root, bytes.error().message);
    return;
  }
  auto m = parse_envelope(root.build, *bytes);
  if (!m) {
    log_error(root, "discovery.json: " + m.error().message);
    fs::remove(path, ec);
    return;
  }
  // Set even for a release that is unsupported, suppressed or not newer, because discover measures
  // the next feed against its sequence.
  target = *m;
  cached_envelope = *bytes;
  const auto& running = *opt.running_os;
  const bool supported = static_cast<bool>(os_supported(target, running));
  if (supported && !opt.running_os_note.empty()) {
    log_error(root, os_compared(target, *running, opt.running_os_note));
    os_noted = true;
  }
  if (supported && newer(target, s.Installed) && !suppressed(root, target)) {
    s.Release = target.id();
    s.Target = target.Version;
    s.Total = target.DownloadBytes;
    s.Notes = target.Notes;
    s.Phase = "available";
    s.Received = s.Needed = s.Free = 0;
    // Stays set until a check gets through to the feed and clears it.
    s.Cached = true;
  }
}

}  // namespace glenvare
