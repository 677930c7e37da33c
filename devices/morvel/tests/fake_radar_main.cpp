// The scripted radar as a program of its own, for checks that run the real
// hub against it: it listens on 127.0.0.1 (the port is printed on the first
// line), answers the hub's client as the radar does, and plays one shot for
// every line "shot" read on standard input. It ends when its input closes.
//
// usage: morvel_fake_radar [xi]
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "fake_radar.hpp"

namespace {

using morvel::BusAddr;
using morvel::testing::club_payload;
using morvel::testing::D4;
using morvel::testing::d4_payload;

void play_shot(morvel::testing::FakeRadar& radar) {
  radar.shot_text("BALL TRIGGER");
  radar.send(BusAddr::Avr, 0xED, club_payload(40));
  radar.send(BusAddr::Avr, 0xD4, d4_payload(D4{}));
  radar.shot_text("PROCESSED");
  radar.shot_text("IDLE");
  // The club result repeated after IDLE ends the shot's exchange.
  radar.send(BusAddr::Avr, 0xED, club_payload(40));
}

}  // namespace

int main(int argc, char** argv) {
  morvel::testing::FakeRadar radar;
  radar.xi = argc > 1 && std::string(argv[1]) == "xi";
  std::printf("%u\n", static_cast<unsigned>(radar.addr().port()));
  std::fflush(stdout);

  std::string pending;
  for (;;) {
    radar.service();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 1) > 0) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) return 0;
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        if (pending.substr(0, end) == "shot") play_shot(radar);
        pending.erase(0, end + 1);
      }
    }
  }
}
