// CPU use of the idle hub beside a sleeping process. Each run starts the
// headless hub with the web server and idle mock launch monitors (a shot an
// hour, so none comes while it is measured), a `sleep` process, and a floor
// process whose threads, one per card, do nothing but wait 5 ms at a time on
// a condition variable (what every idle card does between its steps); it
// lets them run for a while and divides the processor time each used by the
// time it ran. Targets: under 0.3% of one core with one card, under 0.5%
// with five, since the hub runs beside a simulator that needs the machine.
// The floor says what the idle cadence alone costs on this machine. The
// processor times are the scheduler's own (nanoseconds, summed over the
// threads). Each run ends with Ctrl+C (SIGINT) to the hub and says how long
// the hub took from it to its exit; target: under 20 ms.
//
//   bench_hub_idle [--seconds N] [--cards N] [--rounds N] [--program PATH]
//     --seconds N   how long each run is measured (default 30; any
//                   --benchmark_* flag makes it a 2 s smoke run)
//     --cards N     only the run with N idle cards (default: 1 and then 5)
//     --rounds N    each run N times (default 1)
//     --program P   the hub program to measure (default: the one built here)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The settings of one run: the web server on a port of its own and `cards`
// mock monitors that never hit a shot while measured.
std::string settings_text(int cards, int port) {
  std::string text = "[webserver.0]\nname = \"Web Server\"\nbind = \"127.0.0.1:" + std::to_string(port) + "\"\n";
  for (int i = 0; i < cards; ++i) {
    text += "\n[mock_monitor." + std::to_string(i) + "]\nname = \"Mock " + std::to_string(i) +
            "\"\nshot_interval_s = 3600\narm_delay_s = 1\nball_ready_delay_s = 1\npost_shot_delay_s = 1\n";
  }
  return text;
}

// The time the process's threads have run, in nanoseconds: the first field
// of each thread's schedstat (exact, where the tick counts of /proc/PID/stat
// are 10 ms apart). -1 when the process cannot be read.
long long cpu_ns(pid_t pid) {
  std::error_code ec;
  long long total = 0;
  bool any = false;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::ifstream in(it->path() / "schedstat");
    long long ran = 0;
    if (in >> ran) {
      total += ran;
      any = true;
    }
  }
  return any ? total : -1;
}

// The process's thread count.
int threads_of(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> envs) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (auto& e : envs) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envs.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A process of `threads` threads that each wait 5 ms at a time, for ever.
pid_t spawn_floor(int threads) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::mutex mutex;
  std::condition_variable never;
  std::vector<std::thread> waiting;
  for (int i = 0; i < threads; ++i) {
    waiting.emplace_back([&] {
      std::unique_lock lock(mutex);
      for (;;) never.wait_for(lock, 5ms);
    });
  }
  for (auto& t : waiting) t.join();
  ::_exit(0);
}

// Whether something accepts connections on the port of this computer.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Waits up to `limit` for the process to end; its wait status, none when it
// is still running.
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
}

// One run; false when the hub could not be measured or did not stop cleanly.
bool run(const std::string& program, int cards, double seconds) {
  char pattern[] = "/tmp/brivane-idle-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  const fs::path home(pattern);
  const auto settings = home / "idle.toml";
  // A port from the process id keeps parallel runs apart.
  const int port = 20000 + static_cast<int>(::getpid() % 20000) + cards;
  std::ofstream(settings) << settings_text(cards, port);

  const pid_t hub = spawn({program, "--headless", "--config", settings.string()},
                          {"HOME=" + home.string(), "BRIVANE_LOG=brivane=warn"});
  const pid_t sleeper = spawn({"sleep", "100000"}, {});
  const pid_t waiter = spawn_floor(cards);
  if (hub < 0 || sleeper < 0 || waiter < 0) {
    std::fprintf(stderr, "cannot start the hub or the sleeping process\n");
    return false;
  }

  // Start-up (loading the settings, connecting the mocks) is not idle time:
  // the hub has started once its web server answers (a slow machine, or one
  // under the sanitizers, takes seconds), and is given 2 s more.
  const auto started = std::chrono::steady_clock::now();
  bool up = false;
  std::optional<int> ended;
  while (!(up = accepts(port)) && !(ended = wait_exit(hub, 0s)) && std::chrono::steady_clock::now() - started < 60s) {
    std::this_thread::sleep_for(10ms);
  }
  if (!up) std::fprintf(stderr, "the hub's web server did not answer on port %d\n", port);
  std::this_thread::sleep_for(2s);
  const long long hub_before = cpu_ns(hub);
  const long long sleep_before = cpu_ns(sleeper);
  const long long floor_before = cpu_ns(waiter);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long hub_after = cpu_ns(hub);
  const long long sleep_after = cpu_ns(sleeper);
  const long long floor_after = cpu_ns(waiter);
  const int threads = threads_of(hub);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const auto interrupted = std::chrono::steady_clock::now();
  if (!ended) {
    ::kill(hub, SIGINT);
    ended = wait_exit(hub, 30s);
    if (!ended) {
      std::fprintf(stderr, "the hub did not stop within 30 s of SIGINT\n");
      ::kill(hub, SIGKILL);
      ::waitpid(hub, nullptr, 0);
    }
  }
  const int status = ended.value_or(-1);
  const double stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interrupted).count();
  ::kill(sleeper, SIGTERM);
  ::kill(waiter, SIGKILL);
  int sleeper_status = 0;
  ::waitpid(sleeper, &sleeper_status, 0);
  ::waitpid(waiter, &sleeper_status, 0);
  fs::remove_all(home);

  if (hub_before < 0 || hub_after < 0 || sleep_before < 0 || sleep_after < 0 || floor_before < 0 || floor_after < 0) {
    std::fprintf(stderr, "cannot read the processor time\n");
    return false;
  }
  const double hub_cpu = static_cast<double>(hub_after - hub_before) * 1e-9;
  const double sleep_cpu = static_cast<double>(sleep_after - sleep_before) * 1e-9;
  const double floor_cpu = static_cast<double>(floor_after - floor_before) * 1e-9;
  const double target = cards == 1 ? 0.3 : 0.5;
  std::printf("hub idle, %d card%s and the web server, %d threads, over %.1f s: %.3f s of processor time, "
              "%.3f%% of one core (target < %.1f%%); beside it a sleeping process: %.3f%%, and %d thread%s "
              "waiting 5 ms at a time: %.3f%% (the hub %+.3f points); stopped %.1f ms after SIGINT\n",
              cards, cards == 1 ? "" : "s", threads, wall, hub_cpu, 100.0 * hub_cpu / wall, target,
              100.0 * sleep_cpu / wall, cards, cards == 1 ? "" : "s", 100.0 * floor_cpu / wall,
              100.0 * (hub_cpu - floor_cpu) / wall, stop_ms);
  return up && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  int only = 0;
  int rounds = 1;
  std::string program = BRIVANE_HUB_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--cards" && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg.starts_with("--benchmark_")) {
      seconds = 2;
    }
  }
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    if (only > 0) {
      ok = run(program, only, seconds) && ok;
      continue;
    }
    ok = run(program, 1, seconds) && ok;
    ok = run(program, 5, seconds) && ok;
  }
  return ok ? 0 : 1;
}
