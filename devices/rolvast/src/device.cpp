/*
 * Decides which input device to use and opens it through a Backend. Without a setting it takes the
 * sole suitable device; with one it tries a path, then a by-id link, then the reported name.
 * Failures are typed, so the driver can give a fitting hint. An opener packs this into a callable
 * that can be used again for later connects.
 */
#include "rolvast/device.hpp"

#include <utility>

#include "rolvast/evdev.hpp"
#include "skelder/textfmt.hpp"

namespace rolvast::device {

namespace {

bool suitable(const DeviceInfo& d) { return d.relative && d.readable && !d.excluded; }

std::vector<std::string> stable_paths(const std::vector<const DeviceInfo*>& devices) {
  std::vector<std::string> out;
  for (const DeviceInfo* d : devices) out.push_back(d->stable_path());
  return out;
}

// A device picked by the name it reports. Naming a device overrides its
// exclusion from automatic choice.
std::expected<std::string, Error> by_reported_name(const std::vector<DeviceInfo>& devices, const std::string& name) {
  // Narrows in stages so that the error names the closest cause: no such name, not a pointer, not
  // readable, or more than one left. If two devices share the name and one is readable, that one
  // is taken. The pointers refer into the caller's vector, so a path string is returned, not an
  // entry.
  std::vector<const DeviceInfo*> named;
  for (const auto& d : devices) {
    if (d.name == name) named.push_back(&d);
  }
  if (named.empty()) {
    return std::unexpected(Error::NoDevice{"no by-id link and no device named " + skelder::textfmt::quoted(name)});
  }
  std::vector<const DeviceInfo*> pointers;
  for (const DeviceInfo* d : named) {
    if (d->relative) pointers.push_back(d);
  }
  if (pointers.empty()) return std::unexpected(Error::NotAPointer{named.front()->stable_path()});
  std::vector<const DeviceInfo*> readable;
  for (const DeviceInfo* d : pointers) {
    if (d->readable) readable.push_back(d);
  }
  if (readable.empty()) return std::unexpected(Error::PermissionDenied{pointers.front()->stable_path()});
  if (readable.size() > 1) return std::unexpected(Error::Ambiguous{stable_paths(readable)});
  return readable.front()->stable_path();
}

}  // namespace

// Succeeds only with exactly one suitable device; it does not pick among several but lists them in
// the error.
std::expected<std::string, Error> choose(const std::vector<DeviceInfo>& candidates) {
  std::vector<const DeviceInfo*> found;
  for (const auto& d : candidates) {
    if (suitable(d)) found.push_back(&d);
  }
  if (found.size() == 1) return found.front()->stable_path();
  if (found.size() > 1) return std::unexpected(Error::Ambiguous{stable_paths(found)});
  // Reached when nothing was suitable, so a relative device that is not excluded must have failed
  // on readability. Reporting that is more useful than saying no device exists.
  for (const auto& d : candidates) {
    if (d.relative && !d.excluded) return std::unexpected(Error::PermissionDenied{d.stable_path()});
  }
  return std::unexpected(Error::NoDevice{"no trackball or mouse found"});
}

std::expected<InputBox, Error> open_setting(Backend& backend, const std::optional<std::string>& setting, bool grab) {
  // Starts as an error because a default value would be a successful empty path; each branch below
  // replaces it.
  std::expected<std::string, Error> path = std::unexpected(Error::NoDevice{""});
  if (!setting) {
    path = choose(backend.list());
  } else if (setting->find('/') != std::string::npos) {
    // Text with a slash is taken as a path as it stands; whether it can be opened is left to the
    // backend.
    path = *setting;
  } else if (auto link = backend.by_id_link(*setting)) {
    path = std::move(*link);
  } else {
    path = by_reported_name(backend.list(), *setting);
  }
  if (!path) return std::unexpected(std::move(path.error()));
  return backend.open(*path, grab);
}

InputOpener opener(std::shared_ptr<Backend> backend) {
  // The lambda shares ownership of the backend, which therefore lives as long as any copy of the
  // opener.
  return [backend = std::move(backend)](const std::optional<std::string>& setting, bool grab) {
    return open_setting(*backend, setting, grab);
  };
}

InputOpener platform_opener() {
#if defined(__linux__)
  return opener(std::make_shared<evdev::EvdevBackend>());
#else
  return [](const std::optional<std::string>&, bool) -> std::expected<InputBox, Error> {
    // On other platforms opening fails with an error that makes the driver's retry_delay stop
    // retrying.
    return std::unexpected(Error::NotSupported{});
  };
#endif
}

}  // namespace rolvast::device
