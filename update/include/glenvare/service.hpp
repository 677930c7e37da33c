#pragma once
// The update service: while the game runs it talks to the launcher over the
// service's standard input (JSON action lines) and output (JSON status
// lines), checks the release feed, downloads and verifies the offered
// release and prepares and commits the hand-over to it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/files.hpp"
#include "glenvare/http.hpp"
#include "glenvare/platform.hpp"
#include "glenvare/userdata.hpp"

namespace glenvare {

class Dialogs;
struct Manifest;

inline constexpr const char* kGameStillRunning = "game still running";
inline constexpr const char* kLowStorage = "low storage";
inline constexpr std::size_t kMaxActionLine = 8192;  // the line feed included

// The status line's members, in their written order.
struct ServiceStatus {
  std::string Acknowledged;
  bool Supported = false;
  std::int64_t Revision = 0;
  std::int64_t Operation = 0;
  std::string Release;
  std::string Installed;
  std::string Target;
  std::string Phase = "none";
  std::string Check = "idle";
  bool Cached = false;
  std::int64_t Received = 0;
  std::int64_t Total = 0;
  std::int64_t Needed = 0;
  std::int64_t Free = 0;
  std::string Checked;
  std::string Notes;
  std::string Updated;
};

// One status line without its line feed: JSON with "<", ">", "&", U+2028
// and U+2029 escaped as well.
std::string status_line(const ServiceStatus& s);

// One line of the game's input; member names match without regard to case.
struct ServiceAction {
  std::string Action;
  std::string Release;
  std::string Request;
  std::int64_t Operation = 0;
};
std::optional<ServiceAction> decode_action(std::string_view line);

// The service's waits; the defaults are the protocol's, tests shorten them.
struct ServiceTimes {
  std::chrono::milliseconds first_check{15000};
  std::chrono::milliseconds check_every{6 * 3600 * 1000};
  std::chrono::milliseconds manual_gap{2000};
  std::chrono::milliseconds check_deadline{5000};
  std::chrono::milliseconds accept_window{5000};
  std::chrono::milliseconds quit_deadline{30000};
  std::chrono::milliseconds idle{30000};
  std::chrono::milliseconds progress_every{500};
};

// Everything the service works with besides the root and the installed
// version.
struct ServiceOptions {
  int input = 0;   // the game's action lines
  int output = 1;  // status and hand-over lines
  std::uint32_t parent = 0;  // the game's process, which must run the installed version
  HttpClient http;           // its origin is the build's when left empty
  ServiceTimes times;
  std::function<bool()> is_offline = [] { return offline(); };
  // The Windows version the game runs on, or why it is not known; unset:
  // the service asks the runner (else takes the build's setting) when it
  // starts, and `running_os_note` says where an assumed version comes from.
  std::optional<Result<OsVersion>> running_os;
  std::string running_os_note;
  UserData data;
  Dialogs* dialogs = nullptr;  // none: nobody is asked (the answer is Cancel)
  std::function<Result<std::uint64_t>()> free_space;  // none: the root's file system
};

// The whole service mode, until the game's input ends and, after a committed
// hand-over, the new version is installed.
Status serve(const Root& root, std::string_view installed, ServiceOptions options);

// Copies the manifest's package into the open file: the idle timer cancels
// `ctx` when no byte arrives for `idle`; the declared length and the total
// must be the manifest's size; progress reports come at most every
// `progress_every`.
Status transfer(const HttpClient& http, const Context& ctx, int file, const std::function<void(std::int64_t)>& progress,
                const Manifest& m, std::chrono::milliseconds idle = std::chrono::seconds(30),
                std::chrono::milliseconds progress_every = std::chrono::milliseconds(500));

}  // namespace glenvare
