// Reading and judging settings of the largest size the hub takes: a 16 MiB
// settings post (the web server's body limit) read as the settings route
// reads it and judged by every check of a whole-document save, and a 16 MiB
// settings file read as the hub reads its file at start-up. Each shape is a
// way to make a large document: a long list under a key the hub does not
// know (on one line and one item a line), a key that holds many keys, many
// allowed hosts, golfers or card sections, a long section id, a long name,
// and blank space (in a file, comments).
// Most of them are refused; what matters is how long the answer takes, which
// must stay well under a second for every shape of post. Besides, the saves
// and files of the hub's first bounds as they came (the *Row benchmarks).

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "brivane/app/actors/web/routes/settings.hpp"
#include "brivane/app/state/config_parse.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace {

namespace fs = std::filesystem;
namespace bc = brivane::config;

constexpr std::size_t kBodyBytes = 16 * 1024 * 1024;

// `head`, then `item(i)` for i = 0, 1, ... joined by `between` until the text
// reaches 16 MiB, then `tail`.
std::string grown(std::string head, const std::function<std::string(std::size_t)>& item, std::string_view between,
                  std::string_view tail) {
  std::string out = std::move(head);
  for (std::size_t i = 0; out.size() + tail.size() < kBodyBytes; ++i) {
    if (i > 0) out += between;
    out += item(i);
  }
  out += tail;
  return out;
}

const std::string kWeb = R"("webserver":{"0":{"name":"Web","bind":"127.0.0.1:5880"}})";

std::string json_shape(int shape) {
  const auto n = [](std::size_t i) { return std::to_string(i); };
  switch (shape) {
    case 0:  // an unknown key's list, on one line
      return grown("{" + kWeb + R"(,"x":[)", [](std::size_t) { return "0"; }, ",", "]}");
    case 1:  // the same, one item a line
      return grown("{" + kWeb + R"(,"x":[)", [](std::size_t) { return "0"; }, ",\n", "\n]}");
    case 2:  // an unknown key holding many keys
      return grown("{" + kWeb + R"(,"x":{)", [&](std::size_t i) { return "\"k" + n(i) + "\":0"; }, ",", "}}");
    case 3:  // allowed hosts
      return grown(R"({"webserver":{"0":{"name":"Web","bind":"127.0.0.1:5880","allowed_hosts":[)",
                   [&](std::size_t i) { return "\"h" + n(i) + ".example\""; }, ",", "]}}}");
    case 4:  // golfers
      return grown("{" + kWeb + R"(,"golfers":[)", [&](std::size_t i) { return R"({"name":"G)" + n(i) + "\"}"; },
                   ",", "]}");
    case 5:  // mock monitor cards
      return grown("{" + kWeb + R"(,"mock_monitor":{)",
                   [&](std::size_t i) { return "\"" + n(i) + R"(":{"name":"M"})"; }, ",", "}}");
    case 6:  // one long section id
      return grown("{" + kWeb + R"(,"mock_monitor":{")", [](std::size_t) { return "IIIIIIII"; }, "",
                   R"(":{"name":"M"}}})");
    case 7:  // one long name
      return grown("{" + kWeb + R"(,"mock_monitor":{"0":{"name":")", [](std::size_t) { return "nnnnnnnn"; }, "",
                   R"("}}})");
    default:  // blank space (a file's comments)
      return grown("{" + kWeb + ",", [](std::size_t) { return std::string(1023, ' '); }, "\n", "\"x\":0}");
  }
}

std::string toml_shape(int shape) {
  const auto n = [](std::size_t i) { return std::to_string(i); };
  const std::string web = "[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:5880\"\n";
  switch (shape) {
    case 0:
      return grown("x = [", [](std::size_t) { return "0"; }, ",", "]\n" + web);
    case 1:
      return grown("x = [\n", [](std::size_t) { return "0"; }, ",\n", "\n]\n" + web);
    case 2:
      return grown(web + "[x]\n", [&](std::size_t i) { return "k" + n(i) + " = 0"; }, "\n", "\n");
    case 3:
      return grown(web + "allowed_hosts = [", [&](std::size_t i) { return "\"h" + n(i) + ".example\""; }, ",", "]\n");
    case 4:
      return grown(web, [&](std::size_t i) { return "[[golfers]]\nname = \"G" + n(i) + "\""; }, "\n", "\n");
    case 5:
      return grown(web, [&](std::size_t i) { return "[mock_monitor." + n(i) + "]\nname = \"M\""; }, "\n", "\n");
    case 6:
      return grown(web + "[mock_monitor.", [](std::size_t) { return "IIIIIIII"; }, "", "]\nname = \"M\"\n");
    case 7:
      return grown(web + "[mock_monitor.0]\nname = \"", [](std::size_t) { return "nnnnnnnn"; }, "", "\"\n");
    default:
      return grown(web, [](std::size_t) { return "# " + std::string(1021, 'c'); }, "\n", "\n");
  }
}

const char* const kShapes[] = {"list",  "list_lines", "keys",      "allowed_hosts", "golfers",
                               "cards", "long_id",    "long_name", "comments"};

// The saves and files of the hub's first bounds: a section id of 10 MiB,
// 200,000 allowed hosts or origins, 200,000 golfers, 20,000 card sections;
// files written as the hub writes them, a list's items one a line.
const char* const kRows[] = {"long_id", "allowed_hosts", "allowed_origins", "golfers", "cards"};

std::string json_row(int row) {
  const auto list = [](const char* key, const char* item) {
    std::string out = std::string(R"({"webserver":{"0":{"name":"Web","bind":"127.0.0.1:5880",")") + key + R"(":[)";
    for (int i = 0; i < 200000; ++i) out += (i > 0 ? ",\"" : "\"") + std::string(item) + std::to_string(i) + "\"";
    return out + "]}}}";
  };
  std::string out = "{" + kWeb;
  switch (row) {
    case 0:
      return out + R"(,"mock_monitor":{")" + std::string(10 * 1024 * 1024, 'I') + R"(":{"name":"M"}}})";
    case 1:
      return list("allowed_hosts", "h.example");
    case 2:
      return list("allowed_origins", "http://o.example:");
    case 3:
      out += R"(,"golfers":[)";
      for (int i = 0; i < 200000; ++i) out += (i > 0 ? R"(,{"name":"G)" : R"({"name":"G)") + std::to_string(i) + "\"}";
      return out + "]}";
    default:
      out += R"(,"mock_monitor":{)";
      for (int i = 0; i < 20000; ++i) out += (i > 0 ? ",\"" : "\"") + std::to_string(i) + R"(":{"name":"M"})";
      return out + "}}";
  }
}

std::string toml_row(int row) {
  const std::string web = "[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:5880\"\n";
  const auto list = [&](const char* key, const char* item) {
    std::string out = web + key + " = [\n";
    for (int i = 0; i < 200000; ++i) out += "    \"" + std::string(item) + std::to_string(i) + "\",\n";
    return out + "]\n";
  };
  std::string out = web;
  switch (row) {
    case 0:
      return out + "\n[mock_monitor." + std::string(10 * 1024 * 1024, 'I') + "]\nname = \"M\"\n";
    case 1:
      return list("allowed_hosts", "h.example");
    case 2:
      return list("allowed_origins", "http://o.example:");
    case 3:
      for (int i = 0; i < 200000; ++i) out += "\n[[golfers]]\nname = \"G" + std::to_string(i) + "\"\n";
      return out;
    default:
      for (int i = 0; i < 20000; ++i) out += "\n[mock_monitor." + std::to_string(i) + "]\nname = \"M\"\n";
      return out;
  }
}

// A hub state over a temporary folder with the default settings.
struct Hub {
  fs::path dir;
  std::shared_ptr<brivane::state::SystemState> system;
  Hub() {
    skelder::log::set_filter("off");
    std::string pattern = (fs::temp_directory_path() / "brivane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    system = brivane::state::SystemState::create(dir / "config.toml").first;
  }
  ~Hub() {
    system.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A whole-document post: read as the settings route reads its body, then
// every check of the save.
void post(benchmark::State& state, const std::string& body) {
  Hub hub;
  bool refused = false;
  for (auto _ : state) {
    auto posted = skelder::json::from_text_tracked<bc::BrivaneConfig>(body);
    if (!posted) {
      refused = true;
      continue;
    }
    auto judged = brivane::actors::web::routes::settings::check_save(*hub.system, std::move(*posted), std::nullopt);
    refused = !judged;
    benchmark::DoNotOptimize(judged);
  }
  state.counters["refused"] = refused ? 1 : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The settings file read as at start-up.
void file(benchmark::State& state, const std::string& text) {
  skelder::log::set_filter("off");
  bool refused = false;
  for (auto _ : state) {
    auto read = brivane::state::parse("config.toml", text);
    refused = !read;
    benchmark::DoNotOptimize(read);
  }
  state.counters["refused"] = refused ? 1 : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SettingsPost(benchmark::State& state) {
  state.SetLabel(kShapes[state.range(0)]);
  post(state, json_shape(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SettingsPost)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsFile(benchmark::State& state) {
  state.SetLabel(kShapes[state.range(0)]);
  file(state, toml_shape(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SettingsFile)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsPostRow(benchmark::State& state) {
  state.SetLabel(kRows[state.range(0)]);
  post(state, json_row(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SettingsPostRow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsFileRow(benchmark::State& state) {
  state.SetLabel(kRows[state.range(0)]);
  file(state, toml_row(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SettingsFileRow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
