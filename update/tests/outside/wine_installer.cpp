// A Windows update package for the launcher's outside check under Wine,
// built with mingw-w64 at test time. Run as "package.exe /S /D=FOLDER" (the
// silent form the launcher uses), it writes the files it carries under
// FOLDER. They are its resource RCDATA 1:
//
//   glenvare-files 1\n
//   SIZE PATH\n then SIZE bytes, for each file (PATH relative, "/"-separated)

#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::wstring wide(std::string_view s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD n = 0;
    ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n > 0;
    bytes.remove_prefix(n);
  }
  return CloseHandle(f) && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wstring(argv[1]) != L"/S" || std::wstring(argv[2]).rfind(L"/D=", 0) != 0) return 2;
  std::wstring folder = std::wstring(argv[2]).substr(3);
  for (auto& c : folder)
    if (c == L'/') c = L'\\';
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  if (loaded == nullptr) return 3;
  std::string_view rest(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
  constexpr std::string_view head = "glenvare-files 1\n";
  if (!rest.starts_with(head)) return 3;
  rest.remove_prefix(head.size());
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto space = rest.find(' ');
    if (nl == std::string_view::npos || space > nl) return 4;
    std::size_t size = std::strtoull(std::string(rest.substr(0, space)).c_str(), nullptr, 10);
    std::wstring path = wide(rest.substr(space + 1, nl - space - 1));
    rest.remove_prefix(nl + 1);
    if (size > rest.size() || path.empty() || path.find(L"..") != std::wstring::npos) return 4;
    for (auto& c : path)
      if (c == L'/') c = L'\\';
    if (!write_file(folder + L"\\" + path, rest.substr(0, size))) return 5;
    rest.remove_prefix(size);
  }
  return 0;
}
