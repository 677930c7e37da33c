// The browser has no camera back end of its own: the hub owns the cameras
// and the page only shows their pictures.

#include "harlen/mf.hpp"

#include <atomic>

namespace harlen::camera::mf {

namespace {
std::atomic<BackendFactory> factory{nullptr};
}  // namespace

void set_backend_factory(BackendFactory f) { factory.store(f); }

std::expected<std::unique_ptr<Backend>, Error> platform() {
  if (auto f = factory.load()) return f();
  return std::unexpected(Error::unsupported());
}

}  // namespace harlen::camera::mf
