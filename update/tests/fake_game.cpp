// A stand-in for the game in the launcher's tests. Started as a version's
// "Glenvare.exe", it reads what to do from "behaviour" in its own folder:
//   healthy  - write the health receipt two folders up, then keep running
//   newline  - the same receipt with a line feed after it, then keep running
//   exit     - end at once without a receipt
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  std::string behaviour;
  std::ifstream("behaviour") >> behaviour;
  std::string version;
  std::ifstream("version") >> version;
  if (behaviour == "exit") return 0;
  const char* token = std::getenv("GLV_UPDATE_HEALTH");
  std::string receipt = std::to_string(::getpid()) + " " + version + " " + (token ? token : "");
  if (behaviour == "newline") receipt += "\n";
  {
    std::ofstream out("../../health.receipt.tmp", std::ios::binary);
    out << receipt;
  }
  std::rename("../../health.receipt.tmp", "../../health.receipt");
  for (;;) ::pause();
}
