// Bus messages written as text, for the tests of what reads them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "skelder/driver/values.hpp"
#include "skelder/message.hpp"

namespace skelder::test_support {

// The tests' first instant.
inline const driver::Instant t0 = driver::Instant{} + std::chrono::hours(1);

// The message of `text`; the test fails when it does not read, or reads as
// a message of no known kind.
inline message::SkpMessage msg(const std::string& text) {
  auto m = message::SkpMessage::parse(text);
  EXPECT_TRUE(m) << text;
  if (!m) return message::SkpMessage{};
  EXPECT_FALSE(m->body.is<message::UnknownBody>()) << "payload did not read: " << text;
  return *m;
}

// The withdrawal of the state `kind` (of `id`, when given) of actor `from`.
inline message::SkpMessage removal(const std::string& from, const std::string& kind, const std::string& id = "") {
  return msg(R"({"kind":")" + kind + R"(","from":")" + from + R"(",)" + (id.empty() ? "" : R"("id":")" + id + R"(",)") +
             R"("removed":true})");
}

}  // namespace skelder::test_support
