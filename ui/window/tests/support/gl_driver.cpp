// The virtual screen's software OpenGL driver stays loaded for the whole test
// run. Unloaded when the window closes, it would leave the memory it still
// holds to the leak checker as leaks of an unknown module.
#include <dlfcn.h>

namespace {

struct KeepDriver {
  KeepDriver() { dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE); }
} keep_driver;

}  // namespace
