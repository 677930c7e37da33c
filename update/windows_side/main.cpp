// GlenvareLauncher.exe where the launcher is a program of another system and
// Windows programs run through a runner such as Wine: the launcher's Windows
// side, installed as the root's "GlenvareLauncher.exe" beside the launcher
// ("GlenvareLauncher"). Built with mingw-w64.
//
//   GlenvareLauncher.exe --windows-version
//       prints the Windows version this program runs on ("10.0.18362"), as
//       RtlGetVersion gives it.
//   GlenvareLauncher.exe --start-candidate EXE
//       for the launcher's health check: reads the health token as the first
//       line of its input, starts EXE (a path of the other system) with its
//       own environment and GLV_UPDATE_HEALTH set to the token, suspended,
//       in a job that ends it when this program goes, and prints "started
//       PID" (the id by which the new process knows itself) or "failed
//       TEXT". One byte on its input then lets the game run (the job lets go
//       of it first); the end of its input before that ends the game. It
//       then waits for the game and ends with its exit code.
//   GlenvareLauncher.exe ARGS...
//       anything else is the launcher's own command line (as a Windows game
//       starts "GlenvareLauncher.exe service VERSION"): starts the launcher
//       beside this program with ARGS and carries this program's standard
//       input, output and error to it and back, since the runner cannot hand
//       a Windows program's pipes to a program of its system. It listens on
//       a loopback port and gives the launcher "PORT SECRET" in
//       GLV_LAUNCHER_LINK; the launcher makes three connections, each
//       beginning with "SECRET ROLE\n": "io" (its standard input and
//       output), "err" (its standard error) and "status", over which its
//       exit code comes as its last word. This program ends with that code
//       (1 when none comes).

// Room in a select() set for the connections that may be pending at once.
#define FD_SETSIZE 256
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kConnectionsWithin = 60000;  // ms for the launcher to connect
constexpr DWORD kHelloWithin = 5000;         // ms for a connection's whole hello line
constexpr std::size_t kMaxPending = 200;     // connections awaiting their hello, at most
constexpr DWORD kLastOutput = 5000;          // ms for the launcher's last output after its exit code

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = text != nullptr ? text : L"";
  if (text != nullptr) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
  std::string out = narrow(w);
  return out.empty() ? "error " + std::to_string(code) : out;
}

bool write_all(HANDLE h, const char* data, DWORD size) {
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(h, data, size, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void say(HANDLE h, const std::string& line) {
  std::string text = line + "\n";
  write_all(h, text.data(), static_cast<DWORD>(text.size()));
}

// The runner's names for paths of its system (Wine's kernel32 exports).
std::wstring windows_name(const std::string& unix_path) {
  using ToDos = wchar_t*(CDECL*)(const char*);
  auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos == nullptr) return {};
  wchar_t* name = to_dos(unix_path.c_str());
  if (name == nullptr) return {};
  std::wstring out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string unix_name(const std::wstring& windows_path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  char* name = to_unix(windows_path.c_str());
  if (name == nullptr) return {};
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// ---- --windows-version ------------------------------------------------------

int windows_version() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto get = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (get == nullptr || get(&v) != 0) return 1;
  say(GetStdHandle(STD_OUTPUT_HANDLE), std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) +
                                           "." + std::to_string(v.dwBuildNumber));
  return 0;
}

// ---- --start-candidate ------------------------------------------------------

// One line of input, without its line feed; false at the end of the input.
bool read_line(HANDLE in, std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) return false;
    if (c == '\n') return true;
    if (line.size() >= limit) return false;
    line += c;
  }
}

std::wstring upper(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
  return s;
}

// The new version's environment: the token, then every variable of ours but
// an earlier token, sorted by upper-cased text; each entry ends with a NUL,
// the block with one more.
std::vector<wchar_t> candidate_environment(const std::string& token) {
  const std::wstring marker = L"GLV_UPDATE_HEALTH=";
  std::vector<std::wstring> entries{marker + wide(token)};
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += wcslen(e) + 1)
    if (upper(e).rfind(marker, 0) != 0) entries.emplace_back(e);
  FreeEnvironmentStringsW(block);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) { return upper(a) < upper(b); });
  std::vector<wchar_t> out;
  for (const auto& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

int start_candidate(const std::string& exe_path) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string token;
  if (!read_line(in, token, 128) || token.size() != 64 ||
      token.find_first_not_of("0123456789abcdef") != std::string::npos) {
    say(out, "failed no health token on the input");
    return 1;
  }
  std::wstring exe = exe_path.starts_with("/") ? windows_name(exe_path) : wide(exe_path);
  if (exe.empty()) {
    say(out, "failed " + exe_path + " has no Windows name");
    return 1;
  }
  std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    say(out, "failed job object: " + error_text(GetLastError()));
    return 1;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list_bytes(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr, nullptr)) {
    say(out, "failed attribute list: " + error_text(GetLastError()));
    return 1;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  auto env = candidate_environment(token);
  std::wstring command = L"\"" + exe + L"\"";
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, env.data(),
                      folder.c_str(), &si.StartupInfo, &pi)) {
    say(out, "failed " + error_text(GetLastError()));
    return 1;
  }
  DeleteProcThreadAttributeList(attributes);
  say(out, "started " + std::to_string(pi.dwProcessId));
  CloseHandle(out);

  char go = 0;
  DWORD n = 0;
  if (!ReadFile(in, &go, 1, &n, nullptr) || n != 1) {
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  // From here on the game outlives this program.
  limits.BasicLimitInformation.LimitFlags = 0;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  CloseHandle(job);
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}

// ---- the launcher's streams ----------------------------------------------

struct Link {
  SOCKET io = INVALID_SOCKET, err = INVALID_SOCKET, status = INVALID_SOCKET;
};

// Copies one way until either end fails or ends.
struct Pump {
  HANDLE from_file = nullptr;
  SOCKET from_socket = INVALID_SOCKET;
  HANDLE to_file = nullptr;
  SOCKET to_socket = INVALID_SOCKET;
};

DWORD WINAPI pump(void* arg) {
  auto* p = static_cast<Pump*>(arg);
  char buf[4096];
  for (;;) {
    int n = 0;
    if (p->from_file != nullptr) {
      DWORD got = 0;
      if (!ReadFile(p->from_file, buf, sizeof buf, &got, nullptr) || got == 0) break;
      n = static_cast<int>(got);
    } else {
      n = recv(p->from_socket, buf, sizeof buf, 0);
      if (n <= 0) break;
    }
    if (p->to_file != nullptr) {
      if (!write_all(p->to_file, buf, static_cast<DWORD>(n))) break;
    } else {
      for (int done = 0; done < n;) {
        int sent = send(p->to_socket, buf + done, n - done, 0);
        if (sent <= 0) return 0;
        done += sent;
      }
    }
  }
  if (p->to_socket != INVALID_SOCKET) shutdown(p->to_socket, SD_SEND);
  if (p->to_file != nullptr) CloseHandle(p->to_file);
  return 0;
}

std::string random_secret() {
  unsigned char bytes[32];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A connection that has not yet given its whole hello line.
struct Pending {
  SOCKET s = INVALID_SOCKET;
  std::string line;
  ULONGLONG until = 0;  // dropped when its hello is not complete by then
};

enum class Hello { more, done, refused };

// Takes what a pending connection has sent of "SECRET ROLE\n", never past
// its line feed (what follows is the launcher's own stream).
Hello read_hello(Pending& p) {
  char buf[160];
  int n = recv(p.s, buf, sizeof buf, MSG_PEEK);
  if (n <= 0) return WSAGetLastError() == WSAEWOULDBLOCK && n < 0 ? Hello::more : Hello::refused;
  const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
  int take = nl != nullptr ? static_cast<int>(nl - buf) + 1 : n;
  int got = recv(p.s, buf, take, 0);
  if (got != take) return Hello::refused;
  p.line.append(buf, static_cast<std::size_t>(nl != nullptr ? take - 1 : take));
  if (p.line.size() > 128) return Hello::refused;
  return nl != nullptr ? Hello::done : Hello::more;
}

// The role that a complete hello line names with the secret; empty when
// it does not prove the secret.
std::string role_of(const std::string& line, const std::string& secret) {
  if (line.size() <= secret.size() + 1 || line.compare(0, secret.size(), secret) != 0 || line[secret.size()] != ' ')
    return {};
  return line.substr(secret.size() + 1);
}

// Accepts connections and reads their hellos side by side until the
// launcher's three have proved the secret: each connection has its own
// deadline for its whole hello, so connections that stay silent or send a
// byte now and then delay no other, and the oldest pending one makes room
// when too many are pending. False when the time is up first.
bool await_launcher(SOCKET listener, const std::string& secret, Link& l) {
  std::vector<Pending> pending;
  auto drop = [&](std::size_t i) {
    closesocket(pending[i].s);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
  };
  const ULONGLONG until = GetTickCount64() + kConnectionsWithin;
  u_long nonblocking = 1;
  ioctlsocket(listener, FIONBIO, &nonblocking);
  while (l.io == INVALID_SOCKET || l.err == INVALID_SOCKET || l.status == INVALID_SOCKET) {
    ULONGLONG now = GetTickCount64();
    if (now >= until) break;
    for (std::size_t i = pending.size(); i-- > 0;)
      if (now >= pending[i].until) drop(i);
    ULONGLONG wake = until;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    for (const auto& p : pending) {
      FD_SET(p.s, &ready);
      wake = std::min(wake, p.until);
    }
    timeval wait{static_cast<long>((wake - now) / 1000), static_cast<long>((wake - now) % 1000 * 1000)};
    if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (!FD_ISSET(pending[i].s, &ready)) continue;
      Hello h = read_hello(pending[i]);
      if (h == Hello::more) continue;
      std::string role = h == Hello::done ? role_of(pending[i].line, secret) : std::string();
      SOCKET* slot = role == "io" ? &l.io : role == "err" ? &l.err : role == "status" ? &l.status : nullptr;
      if (slot == nullptr || *slot != INVALID_SOCKET) {
        drop(i);
        continue;
      }
      u_long blocking = 0;
      ioctlsocket(pending[i].s, FIONBIO, &blocking);
      *slot = pending[i].s;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (FD_ISSET(listener, &ready)) {
      for (;;) {
        SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) break;
        if (pending.size() >= kMaxPending) drop(0);
        ioctlsocket(s, FIONBIO, &nonblocking);
        pending.push_back(Pending{s, {}, GetTickCount64() + kHelloWithin});
      }
    }
  }
  for (auto& p : pending) closesocket(p.s);
  return l.io != INVALID_SOCKET && l.err != INVALID_SOCKET && l.status != INVALID_SOCKET;
}

// The launcher's exit code from its last word; 1 when it is none.
int exit_code(const std::string& word) {
  int code = 1;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), code);
  if (ec != std::errc{} || end != word.data() + word.size() || word.empty() || word[0] == '-') return 1;
  return code;
}

int carry(const wchar_t* own_command_line) {
  HANDLE err_out = GetStdHandle(STD_ERROR_HANDLE);
  auto refuse = [&](const std::string& text) {
    say(err_out, "GlenvareLauncher.exe: " + text);
    return 1;
  };
  std::wstring self(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(length);
  if (self.size() < 4 || upper(self.substr(self.size() - 4)) != L".EXE") return refuse("not named *.exe");
  std::wstring launcher = self.substr(0, self.size() - 4);
  if (unix_name(launcher).empty()) return refuse("not run by a Windows runner of another system");
  if (GetFileAttributesW(launcher.c_str()) == INVALID_FILE_ATTRIBUTES) return refuse("no launcher beside it");

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return refuse("no sockets");
  std::string secret = random_secret();
  if (secret.empty()) return refuse("no random source");
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int at_size = sizeof at;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener, SOMAXCONN) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &at_size) != 0)
    return refuse("cannot listen on 127.0.0.1");

  // The launcher's command line: its own path, then our arguments as given.
  const wchar_t* rest = own_command_line;
  if (*rest == L'"') {
    ++rest;
    while (*rest != L'\0' && *rest != L'"') ++rest;
    if (*rest == L'"') ++rest;
  } else {
    while (*rest != L'\0' && *rest != L' ' && *rest != L'\t') ++rest;
  }
  std::wstring command = L"\"" + launcher + L"\"" + rest;
  std::wstring link = wide(std::to_string(ntohs(at.sin_port)) + " " + secret);
  SetEnvironmentVariableW(L"GLV_LAUNCHER_LINK", link.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(launcher.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"GLV_LAUNCHER_LINK", nullptr);
  if (!started) return refuse("cannot start the launcher: " + error_text(GetLastError()));
  if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);

  Link l;
  if (!await_launcher(listener, secret, l)) return refuse("the launcher did not connect");
  closesocket(listener);

  Pump input{GetStdHandle(STD_INPUT_HANDLE), INVALID_SOCKET, nullptr, l.io};
  Pump output{nullptr, l.io, GetStdHandle(STD_OUTPUT_HANDLE), INVALID_SOCKET};
  Pump errors{nullptr, l.err, err_out, INVALID_SOCKET};
  if (input.from_file == nullptr || input.from_file == INVALID_HANDLE_VALUE) shutdown(l.io, SD_SEND);
  else CloseHandle(CreateThread(nullptr, 0, pump, &input, 0, nullptr));
  HANDLE carried[2] = {CreateThread(nullptr, 0, pump, &output, 0, nullptr),
                       CreateThread(nullptr, 0, pump, &errors, 0, nullptr)};

  std::string word;
  char c = 0;
  while (recv(l.status, &c, 1, 0) == 1 && c != '\n' && word.size() < 16) word += c;
  int code = exit_code(word);
  WaitForMultipleObjects(2, carried, TRUE, kLastOutput);
  // Ends the thread still reading our input, too.
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--windows-version") == 0) return windows_version();
  if (argc == 3 && std::wcscmp(argv[1], L"--start-candidate") == 0) return start_candidate(narrow(argv[2]));
  return carry(GetCommandLineW());
}
