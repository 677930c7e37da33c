// A Windows game for the launcher's outside check under Wine, built with
// mingw-w64 at test time as a version's "Glenvare.exe" (GLENVARE_VERSION is
// that version).
//
//   Glenvare.exe           as the launcher starts a version: with
//                          GLV_UPDATE_HEALTH set, writes the health receipt
//                          "PID VERSION TOKEN" two folders above itself
//                          (never, when built with GLENVARE_NO_RECEIPT: it
//                          then damages the player's data in the prefix, the
//                          save "save.dat" in USERPROFILE's AppData\LocalLow\
//                          Marrowby\Glenvare and the value "Volume" of the
//                          key HKCU\Software\Marrowby\Glenvare), then runs
//                          until it is ended.
//   Glenvare.exe helper PID  a helper of the game's own executable: waits
//                          for the process PID (the game) to end, then
//                          lingers 3 seconds and ends.
//   Glenvare.exe service   starts the update service as a game does, through
//                          "GlenvareLauncher.exe service VERSION" of the
//                          install root with pipes for its standard input
//                          and output, and carries its own standard input
//                          to the service and the service's output to its
//                          own standard output. When its own input ends it
//                          closes the service's input and quits. With
//                          GLENVARE_TEST_HELPERS set it starts a helper
//                          before the service and one as it quits.

#include <windows.h>

#include <cwchar>
#include <string>

#ifndef GLENVARE_VERSION
#error "GLENVARE_VERSION names the version this game is built as"
#endif

namespace {

bool write_all(HANDLE h, const char* data, DWORD size) {
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(h, data, size, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The install root: two folders above versions\VERSION\Glenvare.exe.
std::wstring own_path();

std::wstring install_root() {
  std::wstring self = own_path();
  for (int i = 0; i < 3; ++i) self = self.substr(0, self.find_last_of(L'\\'));
  return self;
}

std::wstring own_path() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self;
}

#ifdef GLENVARE_NO_RECEIPT
// What a faulty new version does to the player's data on its first start.
void damage_data() {
  wchar_t profile[32768];
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, 32768);
  if (n == 0 || n >= 32768) return;
  std::wstring folder = std::wstring(profile) + L"\\AppData\\LocalLow\\Marrowby\\Glenvare";
  HANDLE f = CreateFileW((folder + L"\\save.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    const char damaged[] = "damaged by " GLENVARE_VERSION "\n";
    write_all(f, damaged, sizeof damaged - 1);
    CloseHandle(f);
  }
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Marrowby\\Glenvare", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    const wchar_t volume[] = L"11";
    RegSetValueExW(key, L"Volume", 0, REG_SZ, reinterpret_cast<const BYTE*>(volume), sizeof volume);
    RegCloseKey(key);
  }
}
#endif

int play() {
  char token[128] = "";
  DWORD length = GetEnvironmentVariableA("GLV_UPDATE_HEALTH", token, sizeof token);
#ifndef GLENVARE_NO_RECEIPT
  if (length > 0 && length < sizeof token) {
    std::string receipt = std::to_string(GetCurrentProcessId()) + " " GLENVARE_VERSION " " + token;
    std::wstring root = install_root(), part = root + L"\\health.receipt.writing";
    HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 2;
    bool written = write_all(f, receipt.data(), static_cast<DWORD>(receipt.size()));
    CloseHandle(f);
    if (!written || !MoveFileExW(part.c_str(), (root + L"\\health.receipt").c_str(), MOVEFILE_REPLACE_EXISTING))
      return 2;
  }
#else
  if (length > 0) damage_data();
#endif
  Sleep(INFINITE);
  return 0;
}

int helper(const wchar_t* game) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(game, nullptr, 10)));
  if (h != nullptr) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  Sleep(3000);
  return 0;
}

// Starts a helper of this executable when GLENVARE_TEST_HELPERS is set.
void start_helper() {
  if (GetEnvironmentVariableW(L"GLENVARE_TEST_HELPERS", nullptr, 0) == 0) return;
  std::wstring self = own_path();
  std::wstring command = L"\"" + self + L"\" helper " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

struct Carry {
  HANDLE from, to;
};

DWORD WINAPI carry(void* arg) {
  auto* c = static_cast<Carry*>(arg);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(c->from, buf, sizeof buf, &n, nullptr) && n > 0)
    if (!write_all(c->to, buf, n)) break;
  return 0;
}

int serve() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE service_in_read, service_in_write, service_out_read, service_out_write;
  if (!CreatePipe(&service_in_read, &service_in_write, &inherit, 0) ||
      !CreatePipe(&service_out_read, &service_out_write, &inherit, 0))
    return 2;
  SetHandleInformation(service_in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(service_out_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  SetHandleInformation(errors, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  start_helper();
  std::wstring launcher = install_root() + L"\\GlenvareLauncher.exe";
  std::wstring command = L"\"" + launcher + L"\" service " GLENVARE_VERSION;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = service_in_read;
  si.hStdOutput = service_out_write;
  si.hStdError = errors;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(launcher.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi))
    return 3;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(service_in_read);
  CloseHandle(service_out_write);

  Carry out{service_out_read, GetStdHandle(STD_OUTPUT_HANDLE)};
  CloseHandle(CreateThread(nullptr, 0, carry, &out, 0, nullptr));
  Carry in{GetStdHandle(STD_INPUT_HANDLE), service_in_write};
  carry(&in);
  // The game quits: the service's input ends with it.
  start_helper();
  CloseHandle(service_in_write);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"service") return serve();
  if (argc == 3 && std::wstring(argv[1]) == L"helper") return helper(argv[2]);
  return play();
}
