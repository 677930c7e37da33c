// The process's registry of its own Open Connect client connections.

#include <gtest/gtest.h>

#include "openconnect/local.hpp"

namespace {

using brivane::openconnect::local::Key;
using brivane::openconnect::local::LocalClients;
using skelder::net::SocketAddr;

// The parse result is dereferenced unchecked, so text must be a well-formed numeric ip:port.
SocketAddr addr(std::string_view text) { return *SocketAddr::parse(text); }

TEST(LocalClients, KeysAgreeOnBothEndsOfALoopbackConnection) {
  LocalClients reg;
  // Each Registration is held in a variable because dropping it removes its entry. All three share
  // port 50123, so only the address part of the key can tell them apart.
  auto loop = reg.register_client(addr("127.0.0.1:50123"), "oc.0");
  auto lan = reg.register_client(addr("192.168.1.20:50123"), "oc.1");
  auto v6 = reg.register_client(addr("[fe80::1%3]:50123"), "oc.2");
  struct Case {
    const char* peer;
    std::optional<std::string> client;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"127.0.0.1:50123", "oc.0"},
           {"127.0.5.9:50123", "oc.0"},
           {"[::1]:50123", "oc.0"},
           {"[::ffff:127.0.0.1]:50123", "oc.0"},
           {"[::ffff:127.9.9.9]:50123", "oc.0"},
           {"127.0.0.1:50124", std::nullopt},
           {"[::ffff:192.168.1.20]:50123", "oc.1"},
           {"192.168.1.21:50123", std::nullopt},
           {"[fe80::1]:50123", "oc.2"},  // the scope id takes no part
           {"[fe80::2]:50123", std::nullopt},
       }) {
    EXPECT_EQ(reg.client_at(addr(c.peer)), c.client) << c.peer;
  }
  EXPECT_EQ(loop.debug_string(), "Registration { key: 127.0.0.1:50123, .. }");
}

TEST(LocalClients, RefusalsLiveOnTheEntry) {
  LocalClients reg;
  reg.refuse(addr("127.0.0.1:4000"), "nobody there");  // no entry: nothing happens
  EXPECT_EQ(reg.size(), 0u);
  {
    auto r = reg.register_client(addr("127.0.0.1:4000"), "oc.0");
    EXPECT_FALSE(r.refusal().has_value());
    reg.refuse(addr("[::1]:4000"), "first");
    reg.refuse(addr("127.0.0.1:4000"), "second");
    EXPECT_EQ(r.refusal(), "second");
  }
  // Dropped: gone, and a new registration starts without a refusal.
  EXPECT_FALSE(reg.client_at(addr("127.0.0.1:4000")).has_value());
  auto again = reg.register_client(addr("127.0.0.1:4000"), "oc.0");
  EXPECT_FALSE(again.refusal().has_value());
}

TEST(LocalClients, SecondRegistrationReplacesAndEitherDropRemoves) {
  LocalClients reg;
  auto first = reg.register_client(addr("127.0.0.1:4001"), "a");
  reg.refuse(addr("127.0.0.1:4001"), "no");
  {
    // The same key now belongs to "b", while first remains a live handle to that key. When second
    // is dropped at the end of the block the entry goes, and "a" does not come back.
    auto second = reg.register_client(addr("127.0.0.1:4001"), "b");
    EXPECT_EQ(reg.client_at(addr("127.0.0.1:4001")), "b");
    EXPECT_FALSE(first.refusal().has_value());  // the replaced entry's refusal went with it
  }
  EXPECT_FALSE(reg.client_at(addr("127.0.0.1:4001")).has_value());
  // The entry is already gone here, so neither the moved-from handle nor the new owner has
  // anything left to remove.
  auto moved = std::move(first);  // moving keeps one owner; its drop removes nothing new
  EXPECT_EQ(reg.size(), 0u);
}

}  // namespace
