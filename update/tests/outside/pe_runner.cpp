// Starts the Windows executables of the launcher's outside check on this
// system, as wine would: `glenvare_pe_runner EXE ARGS...` runs in place of
// EXE and plays what EXE carries. The test's executables are real signed
// PE32+ images whose resource RCDATA 1 holds a play script:
//
//   glenvare-play 1
//   installer                    an update package: the arguments must be
//                                "/S" and "/D=FOLDER"
//   file SIZE PATH               SIZE bytes follow: a file of the tree,
//                                written under FOLDER
//   outside SIZE PATH            SIZE bytes follow: a file written at PATH
//                                relative to FOLDER, which may lead out of
//                                it ("../"), as a faulty package would
//   game VERSION                 a version of the game
//   receipt [newline]            writes the health receipt for the token in
//                                GLV_UPDATE_HEALTH into the install root
//                                (with a line feed after it: a receipt that
//                                never matches)
//   sleep MS                     waits MS milliseconds
//   userdata SIZE PATH           SIZE bytes follow: a file written into the
//                                game's user-data folder
//   settings SIZE                SIZE bytes follow: the game's new settings
//   wait                         keeps running until ended
//   exit CODE                    ends with that code
//
// Each line ends with a line feed; the steps run in order, and the end of
// the script ends the program with code 0.
//
// `glenvare_pe_runner reg query KEY` plays the registry tool that Wine runs
// as "reg": this runner keeps no registry, so no key exists (exit code 1).

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"
#include "glenvare/pe.hpp"
#include "glenvare/userdata.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRcData = 10;
constexpr std::size_t kMaxScript = 64 * 1024 * 1024;

int refuse(const std::string& text) {
  std::fprintf(stderr, "glenvare_pe_runner: %s\n", text.c_str());
  return 127;
}

// The script as lines and the byte blocks that follow some of them.
class Script {
 public:
  explicit Script(std::string_view bytes) : rest_(bytes) {}

  bool line(std::string& out) {
    auto nl = rest_.find('\n');
    if (nl == std::string_view::npos) return false;
    out = std::string(rest_.substr(0, nl));
    rest_.remove_prefix(nl + 1);
    return true;
  }
  bool bytes(std::size_t n, std::string& out) {
    if (n > rest_.size()) return false;
    out = std::string(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view rest_;
};

std::vector<std::string> words(const std::string& line, std::size_t most) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= line.size() && out.size() + 1 < most) {
    auto space = line.find(' ', at);
    if (space == std::string::npos) break;
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  out.push_back(line.substr(at));
  return out;
}

bool number(const std::string& text, std::size_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// A relative path that stays inside the folder it is joined to.
bool inside(const std::string& path) {
  fs::path p(path);
  if (path.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == ".." || part == "." || part.empty()) return false;
  return true;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  auto temporary = path;
  temporary += ".writing";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return refuse("usage: glenvare_pe_runner EXE [ARGS...]");
  if (argc == 4 && std::string_view(argv[1]) == "reg" && std::string_view(argv[2]) == "query") return 1;
  const fs::path exe = fs::absolute(argv[1]);
  const std::vector<std::string> args(argv + 2, argv + argc);

  auto src = glenvare::FileSource::open(exe);
  if (!src) return refuse(exe.string() + ": " + src.error().message);
  auto pe = glenvare::parse_pe(*src);
  if (!pe) return refuse(exe.string() + ": " + pe.error().message);
  auto carried = glenvare::resource_data(*src, *pe, kRcData, 1, kMaxScript);
  if (!carried) return refuse(exe.string() + ": " + carried.error().message);
  const std::string text(carried->begin(), carried->end());

  Script script(text);
  std::string line;
  if (!script.line(line) || line != "glenvare-play 1") return refuse(exe.string() + ": no play script");
  fs::path folder;  // an installer's target
  std::string version;
  while (script.line(line)) {
    auto w = words(line, 3);
    const std::string& step = w[0];
    std::size_t size = 0;
    std::string bytes;
    if (step == "installer") {
      if (args.size() != 2 || args[0] != "/S" || !args[1].starts_with("/D="))
        return refuse("installer needs /S /D=FOLDER");
      folder = args[1].substr(3);
      if (!folder.is_absolute() || !fs::is_directory(folder)) return refuse("no target folder " + folder.string());
    } else if (step == "file" && w.size() == 3 && number(w[1], size) && script.bytes(size, bytes)) {
      if (folder.empty() || !inside(w[2])) return refuse("bad file step " + w[2]);
      if (!write_file(folder / w[2], bytes)) return refuse("cannot write " + w[2]);
    } else if (step == "outside" && w.size() == 3 && number(w[1], size) && script.bytes(size, bytes)) {
      if (folder.empty() || !write_file(folder / w[2], bytes)) return refuse("cannot write " + w[2]);
    } else if (step == "game" && w.size() == 2) {
      version = w[1];
    } else if (step == "receipt" && (w.size() == 1 || (w.size() == 2 && w[1] == "newline"))) {
      const char* token = std::getenv("GLV_UPDATE_HEALTH");
      // The install root is two folders above versions/<version>/Glenvare.exe.
      auto root = exe.parent_path().parent_path().parent_path();
      std::string receipt = std::to_string(::getpid()) + " " + version + " " + (token ? token : "");
      if (w.size() == 2) receipt += "\n";
      if (!write_file(root / "health.receipt", receipt)) return refuse("cannot write the health receipt");
    } else if (step == "userdata" && w.size() == 3 && number(w[1], size) && script.bytes(size, bytes)) {
      if (!inside(w[2])) return refuse("bad user-data path " + w[2]);
      if (!write_file(glenvare::UserData::system().folder / w[2], bytes)) return refuse("cannot write " + w[2]);
    } else if (step == "settings" && w.size() == 2 && number(w[1], size) && script.bytes(size, bytes)) {
      if (!write_file(glenvare::FileSettingsKey::default_path(), bytes)) return refuse("cannot write the settings");
    } else if (step == "sleep" && w.size() == 2 && number(w[1], size)) {
      ::usleep(static_cast<useconds_t>(std::min<std::size_t>(size, 60000) * 1000));
    } else if (step == "wait") {
      for (;;) ::pause();
    } else if (step == "exit" && w.size() == 2 && number(w[1], size)) {
      return static_cast<int>(size & 0xff);
    } else {
      return refuse("bad step: " + line.substr(0, 80));
    }
  }
  return 0;
}
