#include "quorlin/chromium/child.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace qrl::cdp
