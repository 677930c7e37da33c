/*
 * Keeps a process-wide table of the local addresses of this program's own client connections, so
 * that the accepting side can recognise such a peer and leave a refusal for it. Key brings
 * different spellings of an address to one form, so both ends find the same entry. A Registration
 * owns its entry, reads the refusal through it and removes it when destroyed. One mutex guards the
 * table.
 */
#include "openconnect/local.hpp"

#include <algorithm>

namespace brivane::openconnect::local {

using skelder::net::SocketAddr;

std::optional<std::array<std::uint8_t, 4>> mapped_v4(const SocketAddr& addr) {
  const auto ip = addr.ip();
  if (!addr.is_v6() || !std::all_of(ip.begin(), ip.begin() + 10, [](std::uint8_t b) { return b == 0; }) ||
      ip[10] != 0xff || ip[11] != 0xff) {
    return std::nullopt;
  }
  return std::array<std::uint8_t, 4>{ip[12], ip[13], ip[14], ip[15]};
}

Key Key::of(const SocketAddr& addr) {
  Key key;
  key.port = addr.port();
  const auto ip = addr.ip();
  const auto set_v4 = [&key](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    key.v4 = true;
    key.ip = {};
    if (a == 127) {
      key.ip[0] = 127;
      key.ip[3] = 1;
    } else {
      key.ip[0] = a;
      key.ip[1] = b;
      key.ip[2] = c;
      key.ip[3] = d;
    }
  };
  if (addr.is_v4()) {
    set_v4(ip[0], ip[1], ip[2], ip[3]);
    return key;
  }
  if (auto v4 = mapped_v4(addr)) {
    set_v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
    return key;
  }
  if (std::all_of(ip.begin(), ip.begin() + 15, [](std::uint8_t b) { return b == 0; }) && ip[15] == 1) {
    set_v4(127, 0, 0, 1);
    return key;
  }
  key.v4 = false;
  std::copy(ip.begin(), ip.end(), key.ip.begin());
  return key;
}

std::string Key::to_string() const {
  if (v4) return SocketAddr::v4({ip[0], ip[1], ip[2], ip[3]}, port).to_string();
  return SocketAddr::v6(ip, port).to_string();
}

Registration::Registration(Registration&& other) noexcept : owner_(other.owner_), key_(other.key_) {
  // With the source's owner cleared, only one Registration is left to remove the entry.
  other.owner_ = nullptr;
}

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The entry held so far is removed before the other is taken over. Without the self-check,
    // assigning an object to itself would drop its own entry.
    release();
    owner_ = other.owner_;
    key_ = other.key_;
    other.owner_ = nullptr;
  }
  return *this;
}

Registration::~Registration() { release(); }

void Registration::release() noexcept {
  if (owner_ != nullptr) owner_->remove(key_);
  // Makes a second call do nothing, so an explicit release and the destructor can both run.
  owner_ = nullptr;
}

std::optional<std::string> Registration::refusal() const {
  if (owner_ == nullptr) return std::nullopt;
  return owner_->refusal_of(key_);
}

std::string Registration::debug_string() const {
  std::string s = "Registration { key: ";
  s += key_.to_string();
  s += ", .. }";
  return s;
}

LocalClients& LocalClients::global() {
  // Never destroyed, so registrations dropped during exit still find it.
  static auto* registry = new LocalClients();
  return *registry;
}

Registration LocalClients::register_client(const SocketAddr& local, std::string_view client) {
  const Key key = Key::of(local);
  {
    std::lock_guard lock(mutex_);
    // Replaces any older entry under the same key together with its refusal, so a reused port does
    // not inherit one.
    entries_.insert_or_assign(key, Entry{std::string(client), std::nullopt});
  }
  return Registration(this, key);
}

std::optional<std::string> LocalClients::client_at(const SocketAddr& peer) const {
  const Key key = Key::of(peer);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Handed out as a copy, since the entry may be removed as soon as the lock is released.
  return it->second.client;
}

void LocalClients::refuse(const SocketAddr& peer, std::string_view text) {
  const Key key = Key::of(peer);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // A peer without an entry is ignored: it is not a registered client, or its registration has
  // already gone.
  if (it != entries_.end()) it->second.refusal = std::string(text);
}

std::size_t LocalClients::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::string> LocalClients::refusal_of(const Key& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.refusal;
}

void LocalClients::remove(const Key& key) noexcept {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

std::optional<std::string> client_at(const SocketAddr& peer) { return LocalClients::global().client_at(peer); }

void refuse(const SocketAddr& peer, std::string_view text) { LocalClients::global().refuse(peer, text); }

}  // namespace brivane::openconnect::local
