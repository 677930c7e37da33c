// CPU use of the idle hub: the headless hub with a mock launch monitor runs
// for a while (the mock hitting a shot every few seconds), and the processor
// time it used is divided by the time it ran. The target is under 1% of one
// core, since the hub runs beside a simulator that needs the machine.
//
//   bench_hub_idle [--seconds N]    (default 30; any --benchmark_* flag makes
//                                    it a 2 s smoke run)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kSettings = R"([mock_monitor.0]
name = "Mock"
shot_interval_s = 4
arm_delay_s = 1
ball_ready_delay_s = 1
post_shot_delay_s = 1
)";

// User plus system time of the process, in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg.starts_with("--benchmark_")) {
      seconds = 2;
    }
  }

  char pattern[] = "/tmp/brivane-idle-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path home(pattern);
  const auto settings = home / "mock.toml";
  std::ofstream(settings) << kSettings;

  std::string program = BRIVANE_HUB_PROGRAM;
  std::string config = settings.string();
  std::string headless = "--headless";
  std::string config_flag = "--config";
  std::vector<char*> args = {program.data(), headless.data(), config_flag.data(), config.data(), nullptr};
  std::string env_home = "HOME=" + home.string();
  std::string env_log = "BRIVANE_LOG=brivane=warn";
  std::vector<char*> env = {env_home.data(), env_log.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);

  // Start-up (loading the settings, connecting the mock) is not idle time.
  std::this_thread::sleep_for(1s);
  const long long before = cpu_ticks(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long after = cpu_ticks(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  fs::remove_all(home);

  if (before < 0 || after < 0) {
    std::fprintf(stderr, "cannot read the hub's processor time\n");
    return 1;
  }
  const double cpu = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::printf("hub idle over %.1f s: %.3f s of processor time, %.2f%% of one core (target < 1%%)\n", wall, cpu,
              100.0 * cpu / wall);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
