// Two typical bus messages, as the hub's sockets carry them, for the
// message benchmarks.
#pragma once

#include <string>

namespace bench_samples {

// The spin numbers agree with each other: backspin 2650 and sidespin -310 give the total 2668 (the
// root of their summed squares) and the axis -6.7 degrees, so change them together.
inline const std::string kLaunch =
    R"({"kind":"shot.launch","from":"3f9a0c1d2e4b5a67","key":{"shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","shot_number":17},)"
    R"("launch":{"launch_speed":"67.2mps","launch_azimuth":-1.3,"launch_elevation":12.4,"backspin_rpm":2650,)"
    R"("sidespin_rpm":-310,"total_spin_rpm":2668,"spin_axis":-6.7}})";

// The adjacent raw strings join into one line of JSON, so each piece carries its own commas.
inline const std::string kActor =
    R"({"kind":"bus.actor","from":"3f9a0c1d2e4b5a67","name":"Mevo WiFi","skp":"0.3.0","heartbeat":2.0,)"
    R"("roles":["launch_monitor"],"blockers":["not_armed"],"device":{"manufacturer":"FlightScope","model":"Mevo+",)"
    R"("firmware":"1.2.3","source":"measured","battery_pct":87},"telemetry":{"battery_pct":"87","roll":"0.4","tilt":"1.2"},)"
    R"("flagged":["tilt"]})";

}  // namespace bench_samples
