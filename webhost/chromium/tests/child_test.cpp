#include "quorlin/chromium/child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "brivane/testing/files.hpp"

namespace qrl::cdp {
namespace {

TEST(ChildArguments, NamesResolveToNothingAndWebRtcHasNoUdpOnlyWhenLoopbackOnlyIsAsked) {
  const std::string rule = "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1";
  const std::string webrtc = "--webrtc-ip-handling-policy=disable_non_proxied_udp";
  for (bool loopback_only : {false, true}) {
    ChildOptions options;
    options.user_data_dir = "/tmp/p";
    options.loopback_only = loopback_only;
    const auto args = ChildArguments(options);
    EXPECT_EQ(std::count(args.begin(), args.end(), rule), loopback_only ? 1 : 0) << loopback_only;
    EXPECT_EQ(std::count(args.begin(), args.end(), webrtc), loopback_only ? 1 : 0) << loopback_only;
    EXPECT_EQ(args.back(), "about:blank");
  }
}

// The number of an ended browser stays ours until Terminate has ended its
// group: a signal to the group must never reach a process that was given
// the number since.
TEST(ChromiumChild, AnEndedChildKeepsItsNumberUntilTerminateReapsIt) {
  brivane::testing::TempDir profile{"quorlin-child"};
  ChildOptions options;
  options.program = "/bin/true";  // takes Chromium's arguments and ends at once
  options.user_data_dir = profile.path().string();
  auto child = ChromiumChild::Start(options);
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t pid = child->pid();
  EXPECT_EQ(child->Wait(-1), 0);
  EXPECT_TRUE(child->exited());
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  ASSERT_TRUE(std::getline(stat, line)) << "the ended child's number was given back before Terminate";
  EXPECT_NE(line.find(") Z"), std::string::npos) << line;
  EXPECT_EQ(child->Wait(0), 0);  // asked again: the same end
  child->Terminate(0);
  EXPECT_EQ(child->pid(), -1);
  child->Terminate(0);  // again: nothing left to do
}

}  // namespace
}  // namespace qrl::cdp
