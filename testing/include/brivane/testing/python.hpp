// Runs Debian's Python as an outside reader of what the code writes: the
// input lines go to a file, the script reads it (its path is argv[1]) and the
// combined standard output and error come back.

#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brivane::testing {

// What one run of Python gave.
struct PythonRun {
  int status = -1;     // Python's exit code; -1 when it could not run or did not exit
  std::string output;  // standard output and standard error, interleaved

  // The output split at '\n'; a final newline ends the last line and starts
  // no empty one.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find('\n', start);
      if (end == std::string::npos) {
        out.push_back(output.substr(start));
        break;
      }
      out.push_back(output.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

namespace detail {

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A fresh folder below the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brivane-python-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline bool write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace detail

// Runs `/usr/bin/python3 SCRIPT INPUT_FILE 2>&1` in a fresh temporary folder,
// the input file holding `input_lines`, each ended by '\n'. The folder is
// removed before this returns.
inline PythonRun run_python(std::string_view script, const std::vector<std::string>& input_lines) {
  PythonRun run;
  const detail::ScratchDir dir;
  if (dir.path().empty()) {
    run.output = "could not make a temporary folder";
    return run;
  }
  std::string input;
  for (const auto& line : input_lines) {
    input += line;
    input += '\n';
  }
  const auto script_file = dir.path() / "script.py";
  const auto input_file = dir.path() / "input.jsonl";
  if (!detail::write_file(script_file, script) || !detail::write_file(input_file, input)) {
    run.output = "could not write into " + dir.path().string();
    return run;
  }
  const std::string cmd = "/usr/bin/python3 " + detail::shell_quoted(script_file.string()) + " " +
                          detail::shell_quoted(input_file.string()) + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    run.output = "popen failed: " + cmd;
    return run;
  }
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.output.append(buf, n);
  const int wait_status = ::pclose(pipe);
  if (wait_status != -1 && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

// Python source that scripts embed at their start. It imports json and sys
// and defines:
// - walk(value, out, visit=None): for a value read with
//   object_pairs_hook=pairs_hook, appends every object's keys (joined by ",")
//   to out, depth first: an object's keys, then the objects nested in it, in
//   order; an empty object adds "". visit(key, value), when given, sees every
//   member before its value is walked.
// - key_orders(line, visit=None, refuse_constants=False): reads one JSON text
//   and returns its objects' keys, objects separated by "|", empty objects
//   left out; refuse_constants makes NaN, Infinity and -Infinity an error.
// - input_lines(): the lines of the input file (argv[1]).
// - print_key_orders(visit=None, refuse_constants=False): prints key_orders of
//   every input line, one line each.
inline constexpr std::string_view kKeyOrderWalker = R"PY(import json, sys
def refuse_constant(name):
    raise ValueError("not JSON: " + name)
def pairs_hook(pairs):
    return list(pairs) or [("", None)]
def walk(value, out, visit=None):
    if isinstance(value, list):
        if value and isinstance(value[0], tuple):
            out.append(",".join(k for k, _ in value))
            for k, x in value:
                if visit is not None:
                    visit(k, x)
                walk(x, out, visit)
        else:
            for x in value:
                walk(x, out, visit)
def key_orders(line, visit=None, refuse_constants=False):
    options = {"parse_constant": refuse_constant} if refuse_constants else {}
    out = []
    walk(json.loads(line, object_pairs_hook=pairs_hook, **options), out, visit)
    return "|".join(o for o in out if o)
def input_lines():
    with open(sys.argv[1], encoding="utf-8") as f:
        yield from f
def print_key_orders(visit=None, refuse_constants=False):
    for line in input_lines():
        print(key_orders(line, visit, refuse_constants))
)PY";

}  // namespace brivane::testing
