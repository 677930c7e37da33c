// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include "brivane/app/hub.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brivane/app/actors/driver/driver_actor.hpp"
#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/actors/system/system_actor.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/fatal.hpp"
#include "brivane/app/sim/flight_model.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/cameras/body.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/clips.hpp"
#include "brivane/config/root.hpp"
#include "skelder/log.hpp"
#include "skelder/net.hpp"
#include <spdlog/spdlog.h>
#include "skelder/textfmt.hpp"
#include "skelder/thread.hpp"
#include "skelder/utf8.hpp"

namespace brivane::hub {

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr std::string_view kTarget = "brivane";
// How long the actors get to stop at exit.
constexpr auto kStopLimit = 3s;
// Worker threads of the task runtime.
constexpr unsigned kRuntimeThreads = 2;

auto log() { return skelder::log::get(kTarget); }

// Reads the bus until it is closed so that it always has a reader; what it
// reads is dropped. Each read arms the next one on the runtime.
class Drain : public std::enable_shared_from_this<Drain> {
 public:
  // It reads nothing but the close: no message wakes it.
  Drain(asio::io_context& context, bus::QueueReceiver rx) : context_(context), rx_(std::move(rx)) {
    rx_.only(bus::Interest::none().bits());
  }

  void next() {
    rx_.async_recv(asio::bind_executor(context_, [self = shared_from_this()](bus::QueueRead read) {
      if (read.status == bus::QueueRead::Status::Closed) return;
      if (read.lost > 0) log()->warn("drain subscriber lagged, dropped {} events", read.lost);
      self->next();
    }));
  }

 private:
  asio::io_context& context_;
  bus::QueueReceiver rx_;
};

// The task runtime: an Asio context run by a few worker threads.
class Runtime {
 public:
  Runtime() : work_(asio::make_work_guard(context_)) {
    for (unsigned i = 0; i < kRuntimeThreads; ++i) {
      auto worker = skelder::thread::spawn_joinable("runtime", [this] { context_.run(); });
      if (!worker) throw std::system_error(worker.error(), "cannot start the task runtime");
      workers_.push_back(std::move(*worker));
    }
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() {
    context_.stop();
    for (auto& worker : workers_) worker.join();
  }

  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<skelder::thread::JoinHandle> workers_;
};

struct Options {
  std::optional<std::string> config;
  bool headless = false;
};

// Ctrl+C or SIGTERM, caught on the runtime from before the settings are
// read: one that comes while the cards start stops the hub in order once
// they have (the signal's own action would end it at once, or, where the
// hub was started with it ignored, as a shell's background job is, lose it).
class Interrupt {
 public:
  explicit Interrupt(Runtime& runtime) : signals_(runtime.context(), SIGINT, SIGTERM), done_(fired_.get_future()) {
    signals_.async_wait([this](const boost::system::error_code& ec, int) {
      if (!ec) fired_.set_value();
    });
  }
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // Waits for the interrupt.
  void wait() {
    log()->info("running headless (no native GUI)");
    done_.wait();
  }

 private:
  asio::signal_set signals_;
  std::promise<void> fired_;
  std::future<void> done_;
};

// Ends the process with "Error: " and the text, without the orderly stop:
// the actors started so far are neither asked to stop nor waited for.
[[noreturn]] void exit_with_error(const std::string& text) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// The dashboard of the window talks to the hub through its web server:
// settings without one get one on this computer only, saved before any
// actor starts.
void add_window_web_server(state::SystemState& state) {
  if (!state.config().snapshot()->webserver.empty()) return;
  // A failed save is logged by the store; the section still applies.
  state.config().update_even_unsaved([](config::BrivaneConfig& settings) {
    if (settings.webserver.empty()) settings.webserver.emplace("0", config::WebserverSection::window_section());
  });
}

void run_window_mode(state::SystemState& state, const WindowMode& window_mode) {
  const auto base_url = dashboard_base_url(*state.config().snapshot());
  if (!base_url) exit_with_error("no valid webserver bind address in config");
  auto ran = window_mode(*base_url);
  if (!ran) exit_with_error(ran.error());
}

int run_hub(const Options& options, const WindowMode& window_mode) {
  const std::filesystem::path named_path =
      options.config ? std::filesystem::path(*options.config) : state::default_config_path();
  const std::filesystem::path config_path = state::resolve_links(named_path);
  // A path that leads to a folder, a FIFO or a device is no settings file:
  // the hub ends here, before it reads, locks, writes or backs up anything
  // there (a FIFO is not opened to wait on, a device never replaced).
  if (auto refusal = state::settings_target_refusal(config_path, named_path)) exit_with_error(*refusal);
  // One hub per settings file, held until the process ends: a second one
  // ends here, before it starts a card or writes a byte.
  auto settings_lock = state::SettingsLock::take(config_path);
  if (!settings_lock) exit_with_error(settings_lock.error());

  Runtime runtime;
  std::optional<Interrupt> interrupt;
  if (options.headless) interrupt.emplace(runtime);
  auto [queue, unused_rx] = bus::make_queue(bus::kBusCapacity);
  { bus::QueueReceiver gone = std::move(unused_rx); }

  auto [state, session] = state::SystemState::create(config_path);
  // One put in the file's place since the look above was refused unread
  // (read_file_bytes): it ends the hub as well, before any card starts.
  if (state->config().load_error()) {
    if (auto refusal = state::settings_target_refusal(config_path, named_path)) exit_with_error(*refusal);
  }
  if (!options.headless) add_window_web_server(*state);

  // The system actor reads the bus before any other actor starts.
  {
    auto stop = bus::make_flag();
    auto tx = bus::BusSender("system", queue, stop).with_skp_id(state->brivane_id()).with_beats(state->beats());
    auto rx = tx.subscribe();
    auto [ready_tx, ready_rx] = skelder::channel::make<actors::system::Ready>(0);
    auto actor = std::make_shared<actors::system::SystemActor>(state, queue, std::move(session), std::move(ready_tx),
                                                               actors::system::FlightModel(sim::run_flight_model));
    auto muted = tx.muted_flag();
    auto thread = actor->start(state, std::move(tx), std::move(rx));
    if (!ready_rx.recv()) fatal("system actor failed to start");
    state->register_actor("system", std::move(actor), actors::ActorHandle{std::move(stop), std::move(muted), std::move(thread)});
  }

  // The clip store, with the clips of the older shots deleted.
  {
    const auto replay = state->config().replay();
    const auto folder = clips::clip_dir(replay);
    auto removed = state->clip_store()->load(folder, clips::keep(replay));
    if (!removed.empty()) {
      log()->info("clips: deleted the clips of {} older shot(s) in {}", removed.size(), folder.string());
      (void)queue.put(std::make_shared<const bus::BusMsg>(
          bus::BusMsg::local("system", bus::LocalEvent::ShotVideoRemoved{std::move(removed)})));
    }
  }

  auto snapshot = state->config().snapshot();
  for (auto& resolved : actors::resolve_actors(*snapshot)) {
    log()->info("starting actor '{}' ({})", resolved.card_key, resolved.name);
    actors::start_actor(std::move(resolved.card_key), std::move(resolved.actor), state, queue);
  }

  std::make_shared<Drain>(runtime.context(), queue.subscribe())->next();

  if (interrupt) {
    interrupt->wait();
  } else {
    run_window_mode(*state, window_mode);
  }

  log()->info("shutting down...");
  auto still = state->stop_all_and_wait(kStopLimit);
  // Body tracking of the last clips ends too: its worker must not run on
  // while the program's statics go.
  if (!state->cameras()->body_tracking().clip_queue().stop(std::chrono::steady_clock::now() + kStopLimit)) {
    still.push_back("body tracking");
  }
  if (!still.empty()) log()->warn("still stopping at exit: {}", skelder::textfmt::join(still, ", "));
  { bus::QueueSender gone = std::move(queue); }
  snapshot.reset();
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  if (!still.empty()) {
    // Threads that did not stop in time end with the process.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

std::optional<std::string> dashboard_base_url(std::string_view bind) {
  const auto addr = skelder::net::SocketAddr::parse(bind);
  if (!addr) return std::nullopt;
  const auto ip = addr->ip();
  if (std::ranges::all_of(ip, [](std::uint8_t b) { return b == 0; })) {
    return "http://127.0.0.1:" + std::to_string(addr->port());
  }
  return "http://" + addr->to_string();
}

std::optional<std::string> dashboard_base_url(const config::BrivaneConfig& settings) {
  if (settings.webserver.empty()) return std::nullopt;
  // The kind map keeps no order: the lowest id, so that the choice is stable.
  auto first = settings.webserver.begin();
  for (auto it = settings.webserver.begin(); it != settings.webserver.end(); ++it) {
    if (it->first < first->first) first = it;
  }
  return dashboard_base_url(first->second.bind);
}

LogFilter log_filter(std::optional<std::string_view> variable) {
  LogFilter out;
  std::string usable;
  if (variable && skelder::utf8::valid(*variable)) {
    std::string_view rest = *variable;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      std::vector<std::string> rejected;
      const auto directives = skelder::log::parse_filter(item, &rejected);
      // A target the hub has no logger under (a typo, a wrong case) would
      // turn nothing on.
      const bool known = !directives.empty() && std::all_of(directives.begin(), directives.end(), [](const auto& d) {
        if (d.target.empty()) return true;
        const std::string_view root = std::string_view(d.target).substr(0, d.target.find("::"));
        return std::find(kLogTargetRoots.begin(), kLogTargetRoots.end(), root) != kLogTargetRoots.end();
      });
      if (!rejected.empty() || !known) {
        out.refused.emplace_back(item);
        continue;
      }
      usable += item;
      usable += ',';
    }
  }
  out.fallback = usable.empty();
  out.text = out.fallback ? std::string(kDefaultLogFilter) : usable + "websocket=warn";
  return out;
}

std::optional<std::string> log_filter_notice(const LogFilter& filter) {
  if (filter.refused.empty()) return std::nullopt;
  auto joined = [](const auto& items) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out += ", ";
      out += item;
    }
    return out;
  };
  std::string line = std::string(skelder::log::kFilterVariable) + ": ignored " + joined(filter.refused) +
                     " (a directive is LEVEL or TARGET=LEVEL, LEVEL one of trace, debug, info, warn, error, off,"
                     " TARGET under " + joined(kLogTargetRoots) + ")";
  if (filter.fallback) line += "; none is left, logging with " + filter.text;
  return line;
}

int run(int argc, char** argv, const WindowMode& window_mode) {
  (void)skelder::thread::prefer_slice(kHubSlice);
  actors::driver::card_priority = kCardPriority;
  const char* variable = std::getenv(skelder::log::kFilterVariable);
  const auto filter = log_filter(variable ? std::optional<std::string_view>(variable) : std::nullopt);
  skelder::log::set_filter(filter.text);
  // Straight to the error output: the filter in force may hold every line back.
  if (auto notice = log_filter_notice(filter)) std::fprintf(stderr, "%s\n", notice->c_str());
  log()->debug("debug logging enabled");

  Options options;
  CLI::App app("Launch monitor bridge", "brivane");
  app.add_option("--config", options.config, "Config file path (default: ~/.config/brivane/config.toml)")
      ->type_name("CONFIG");
  app.add_flag("--headless", options.headless, "Run without the native GUI window (web dashboard only)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    return run_hub(options, window_mode);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}

}  // namespace brivane::hub
