/*
 * Checks how the config and data paths follow from HOME and two XDG variables. Each table row sets
 * or unsets all three through guard objects, asks for both paths and compares them as text. The
 * guards put the old values back when the row ends, so a row leaves nothing behind for the next
 * one.
 */
#include "brivane/paths.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets (or, for none, unsets) an environment variable while it lives.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, since either may make the pointer
    // from getenv invalid.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Paths, FollowTheXdgVariablesThenHomeThenTheWorkingDirectory) {
  struct Case {
    std::optional<std::string> home, config, data;
    std::string want_config, want_data;
  };
  const Case cases[] = {
      {"/home/u", std::nullopt, std::nullopt, "/home/u/.config/brivane", "/home/u/.local/share/brivane"},
      {"/home/u", "/x/cfg", "/x/data", "/x/cfg/brivane", "/x/data/brivane"},
      // Empty and relative XDG values are ignored.
      {"/home/u", "", "rel/data", "/home/u/.config/brivane", "/home/u/.local/share/brivane"},
      {std::nullopt, std::nullopt, std::nullopt, "brivane", "brivane"},
      {std::nullopt, "/x/cfg", std::nullopt, "/x/cfg/brivane", "brivane"},
  };
  for (const auto& c : cases) {
    EnvVar home("HOME", c.home), cfg("XDG_CONFIG_HOME", c.config), data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(brivane::paths::hub_config_dir().string(), c.want_config);
    EXPECT_EQ(brivane::paths::hub_data_dir().string(), c.want_data);
  }
}

}  // namespace
