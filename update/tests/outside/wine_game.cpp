// A Windows game for the launcher's outside check under Wine, built with
// mingw-w64 at test time as a version's "Glenvare.exe" (GLENVARE_VERSION is
// that version).
//
//   Glenvare.exe           as the launcher starts a version: with
//                          GLV_UPDATE_HEALTH set, writes the health receipt
//                          "PID VERSION TOKEN" two folders above itself
//                          (never, when built with GLENVARE_NO_RECEIPT), then
//                          runs until it is ended.
//   Glenvare.exe service   starts the update service as a game does, through
//                          "GlenvareLauncher.exe service VERSION" of the
//                          install root with pipes for its standard input
//                          and output, and carries its own standard input
//                          to the service and the service's output to its
//                          own standard output. When its own input ends it
//                          closes the service's input and quits.

#include <windows.h>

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
std::wstring install_root() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  for (int i = 0; i < 3; ++i) self = self.substr(0, self.find_last_of(L'\\'));
  return self;
}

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
  (void)length;
#endif
  Sleep(INFINITE);
  return 0;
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
  CloseHandle(service_in_write);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"service") return serve();
  return play();
}
