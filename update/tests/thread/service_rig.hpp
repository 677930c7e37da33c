/*
 * Runs serve() on a thread of the test process and talks to it over two pipes, one JSON object per
 * line each way. A test usually publishes a release with offer(), calls start(), waits for a state
 * with until() or phase(), answers with act() and collects the final Status from finish(). The web
 * server is shared by the suite; the root, the game process and the fakes belong to one test. The
 * fakes for signatures and version strings are installed globally, so they stay in place until the
 * service thread has been joined. Closing the input pipe is what tells the service to end.
 */
#pragma once
// The update service under test: a root with an installed version, its game
// running from the version folder, a release server on loopback, and the
// game's side of the service's pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "feed_support.hpp"
#include "glenvare/package.hpp"
#include "glenvare/service.hpp"
#include "support/release_server.hpp"
#include "test_support.hpp"
#include "tree_support.hpp"

extern char** environ;

namespace glenvare::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A process running from a copy of sleep(1) under the given path.
class Running {
 public:
  // Copying the binary makes the process's executable path the given one, as if the game itself
  // were running there. Should end() never be reached, the process exits by itself after 600
  // seconds.
  explicit Running(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    std::string program = exe.string(), seconds = "600";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  ~Running() { end(); }
  // May be called more than once: the id is zeroed after the first time. Waiting after the kill
  // reaps the child, so its process id does not linger as a zombie.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
};

// Signs the launcher's own copy and every downloaded package, unless told not to.
class PackageVerifier final : public NamedVerifier {
 public:
  std::vector<unsigned char> cert;
  // Atomic because a test may flip these while the service thread is asking for certificates.
  std::atomic<bool> sign_packages{true};
  std::atomic<bool> sign_games{false};  // every "Glenvare.exe", staged ones included
  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& file) override {
    // Only the file name decides, whatever folder the file is in and whatever it contains.
    auto name = file.filename().string();
    if (name == "GlenvareLauncher.exe" || (sign_packages && name.starts_with("download-")) ||
        (sign_games && name == "Glenvare.exe"))
      return cert;
    return UnsignedPlatformVerifier{}.leaf_certificate(file);
  }
};

// Every file carries the version resource of an update package of `version`.
class PackageStrings final : public VersionResource {
 public:
  // A plain string read from the service thread, so set it before start() or after finish().
  std::string version;
  explicit PackageStrings(std::string v) : version(std::move(v)) {}
  using VersionResource::strings;
  Result<std::map<std::string, std::string>> strings(const ByteSource&) override {
    return std::map<std::string, std::string>{{"FileDescription", "Glenvare staged payload protocol 1"},
                                              {"ProductName", "Glenvare Update Data"},
                                              {"ProductVersion", version}};
  }
};

inline std::string sha256(std::string_view bytes) { return digest(bytes); }

struct ServiceRig : ::testing::Test {
  static inline TempDir* dir = nullptr;
  static inline ReleaseServer* server = nullptr;
  static void SetUpTestSuite() {
    dir = new TempDir("glenvare-service");
    fs::create_directories(*dir / "files");
    server = new ReleaseServer(dir->path(), *dir / "files");
  }
  static void TearDownTestSuite() {
    delete server;
    delete dir;
  }

  TempDir tmp{"glenvare-root"};
  Root root;
  ReleaseSigner signer;
  std::shared_ptr<PackageVerifier> verifier = std::make_shared<PackageVerifier>();
  std::shared_ptr<PackageStrings> strings = std::make_shared<PackageStrings>("1.2.0");
  // Declared after `tmp` and so destroyed before it: the process is gone when its folder is
  // removed.
  std::unique_ptr<Running> game;
  ServiceOptions options;
  // 2^40 bytes, or 1 TiB, so space is plentiful unless a test lowers it.
  std::atomic<std::uint64_t> free_space{std::uint64_t{1} << 40};
  std::atomic<bool> no_network{false};
  std::thread service;
  // Written by the service thread and read only after the join in finish().
  std::optional<Status> result;
  // The test's ends of the pipes; -1 means not open.
  int to_service = -1, from_service = -1;
  // Bytes already read from the pipe but not yet returned as a line.
  std::string pending;

  ServiceRig() {
    // The server outlives the single test, so a feed or package left by the previous one has to be
    // cleared.
    fs::remove_all(*dir / "files");
    fs::create_directories(*dir / "files");
    root.dir = tmp.path();
    root.build.origin = server->origin();
    root.build.signing_key = signer.public_key();
    verifier->cert = make_certificate("Glenvare Test Publisher");
    root.build.subject_pin = *subject_hash(verifier->cert);
    set_signature_verifier(verifier);
    set_version_resource(strings);
    write_text(root / "active.version", "1.0.0");
    // PackageVerifier reports this file as signed because of its name; the content does not
    // matter.
    write_text(root / "GlenvareLauncher.exe", "MZ launcher");
    game = std::make_unique<Running>(root / "versions" / "1.0.0" / "Glenvare.exe");
    options.parent = game->pid();
    options.http.ca_file = server->ca_file().string();
    options.times.first_check = 1h;
    options.running_os = OsVersion{10, 0, 19045, 0};
    // Both callbacks read the atomics at each call, so a test can take the network or the disk
    // space away while the service runs.
    options.is_offline = [this] { return no_network.load(); };
    options.free_space = [this]() -> Result<std::uint64_t> { return free_space.load(); };
    options.data.folder = tmp / "userdata";
    options.data.settings = std::make_shared<FileSettingsKey>(tmp / "settings");
  }
  ~ServiceRig() override {
    // The order is essential: the closed input lets serve() return, the join waits for that, and
    // only then are the fakes taken away. After finish() the first two steps do nothing.
    close_input();
    if (service.joinable()) service.join();
    if (from_service >= 0) ::close(from_service);
    set_signature_verifier(nullptr);
    set_version_resource(nullptr);
  }

  // The feed offers this release; its package is `package`.
  json offer(const std::string& version, std::int64_t sequence, const std::string& package) {
    auto m = good_manifest(root.build.origin, version, sequence, sha256(package),
                           static_cast<std::int64_t>(package.size()));
    // Cuts the origin and the slash after it, leaving a path below the served folder. The package
    // is stored before the feed that names it, so a running service cannot read an offer whose
    // file is not there yet.
    serve_file(m["url"].get<std::string>().substr(root.build.origin.size() + 1), package);
    set_feed(signer.envelope(m.dump()));
    return m;
  }
  void set_feed(const std::string& envelope) { serve_file("release-feeds/v1/stable/windows/x64/latest.json", envelope); }
  void serve_file(const std::string& path, const std::string& bytes) {
    fs::create_directories((*dir / "files" / path).parent_path());
    write_text(*dir / "files" / path, bytes);
  }
  // The server serves the file as its path word says (see release_server.py).
  void serve_mode(const std::string& path, const std::string& mode) { serve_file(path + ".mode", mode); }
  static std::string url_path(const json& m, const std::string& origin) {
    return m["url"].get<std::string>().substr(origin.size() + 1);
  }

  // Anything in `options` must be set before this call. Close-on-exec keeps processes started
  // meanwhile from inheriting pipe ends, since an inherited write end would hold back the end of
  // input or output.
  void start(std::string installed = "1.0.0") {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    options.input = in[0];
    options.output = out[1];
    to_service = in[1];
    from_service = out[0];
    // The thread gets its own copies of its two descriptors and closes them once serve() returns.
    // That close is how line() learns that no more output will come.
    service = std::thread([this, installed, in0 = in[0], out1 = out[1]] {
      result = serve(root, installed, options);
      ::close(in0);
      ::close(out1);
    });
  }
  void send(const json& action) { send_line(action.dump()); }
  // Takes raw text, so a test can also send something that is not valid JSON.
  void send_line(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(to_service, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (to_service >= 0) ::close(to_service);
    to_service = -1;
  }
  // Ends the input, waits for the service and returns its result, or a default Status if it was
  // never started.
  Status finish() {
    close_input();
    if (service.joinable()) service.join();
    return result.value_or(Status{});
  }

  // The next output line; none at the end of the output or after `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit = 10s) {
    // The deadline is fixed once, so output arriving in small pieces does not extend it.
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Buffered text comes first: if one read brings "a\nb\n", this call returns "a" and the next
      // returns "b" without touching the pipe.
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_service, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      auto n = ::read(from_service, buf, sizeof buf);
      // Zero is the end of the output; an unfinished last line is not returned.
      if (n <= 0) return std::nullopt;
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
  json status(std::chrono::milliseconds limit = 10s) {
    auto l = line(limit);
    if (!l) return json();
    // A line that does not parse gives a discarded value, whereas null means that no line came.
    return json::parse(*l, nullptr, false);
  }
  // Status lines until one meets the test; null when none does in time.
  json until(const std::function<bool(const json&)>& test, std::chrono::milliseconds limit = 10s) {
    // Lines that fail the test are consumed, so a later call cannot find them again. The time
    // limit covers the whole search, not each line.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto l = line(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!l) return json();
      auto s = json::parse(*l, nullptr, false);
      if (s.is_object() && test(s)) return s;
    }
    return json();
  }
  json phase(const std::string& p, std::chrono::milliseconds limit = 10s) {
    // Each status object read on the way must have a "phase" member, because the lookup is on a
    // const object and cannot add one.
    return until([&](const json& s) { return s["phase"] == p; }, limit);
  }
  json act(const std::string& name, const json& seen, const std::string& request = "") {
    // Release and operation are echoed from the status the test saw, so passing an older status
    // produces an outdated action. The sent object is returned and can be sent again unchanged.
    json a{{"Action", name}, {"Release", seen["release"]}, {"Operation", seen["operation"]}};
    if (!request.empty()) a["Request"] = request;
    send(a);
    return a;
  }
  bool downloads_left() const {
    // Looks only at direct children of the root, by the same name prefix that PackageVerifier uses
    // for packages.
    for (const auto& e : fs::directory_iterator(root.dir))
      if (e.path().filename().string().starts_with("download-")) return true;
    return false;
  }
};

}  // namespace glenvare::testing
