#include "brivane/app/actors/web/ui_socket.hpp"

#include <exception>
#include <mutex>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/actions.hpp"
#include "frame_cache.hpp"
#include "queued.hpp"
#include "socket_core.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::ui_socket {

namespace {

using skelder::message::SkpMessage;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

// The JSON text of a feed message, written once for every connection that
// sends it.
detail::FrameCache<records::UiMessage>::Text frame_text(const UiPtr& msg) {
  static detail::FrameCache<records::UiMessage> cache(detail::kFrameCacheBytes);
  return cache.text(msg, [](const records::UiMessage& m) -> std::optional<std::string> {
    try {
      return skelder::json::to_json(m);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

// The last snapshot made, while a dashboard still sends it: the
// dashboards of its client that open before the feed moves on and while
// the rest of a snapshot is as it was are sent the same text.
struct SharedSnapshot {
  std::weak_ptr<const WebState> state;
  std::uint64_t published = 0;  // the feed's count when it was made
  records::UiSnapshot head;     // the snapshot but its states
  std::weak_ptr<const std::string> text;
  std::uint64_t bytes = 0;      // the text's length
};

// The snapshot's text for a dashboard that has just subscribed to the feed:
// the one other dashboards of its client are being sent when nothing was
// put on the feed since it was made and the rest is as it was then (never
// another client's: its place is that client's, lost when that client
// holds the most), else a new one made
// within what is queued for the client's connections (queued.hpp), and
// only when as much as the last one took fits there (`room` makes it, for
// a client that holds less than the one that holds the most). None when a
// new one finds no room.
std::optional<http::Texts> snapshot_text(const std::shared_ptr<WebState>& state, detail::Place& place) {
  static std::mutex mutex;
  static SharedSnapshot latest;
  const std::uint64_t published = state->ui_published.load();
  auto head = snapshot(*state, false);
  std::uint64_t last_bytes = 0;
  {
    std::lock_guard lock(mutex);
    if (latest.state.lock() == state && latest.published == published && latest.head == head) {
      if (auto text = latest.text.lock()) {
        http::Texts texts{std::move(text)};
        if (detail::shares(texts, place)) return texts;
      }
    }
    last_bytes = latest.bytes;
  }
  if (!detail::room(last_bytes, place)) return std::nullopt;
  std::string json;
  try {
    json = skelder::json::to_json(records::UiMessage(snapshot(*state)));
  } catch (const std::exception& e) {
    logger()->error("ui socket: the snapshot could not be written: {}", e.what());
    return http::Texts{};
  }
  const std::uint64_t bytes = json.size();
  auto texts = detail::queued({std::make_shared<const std::string>(std::move(json))}, place);
  std::lock_guard lock(mutex);
  latest.bytes = bytes;
  if (!texts) return std::nullopt;
  latest.state = state;
  latest.published = published;
  latest.head = std::move(head);
  latest.text = texts->front();
  return texts;
}

// One dashboard connection. Every member is touched on the socket's strand
// only.
class Connection final : public detail::SocketCore {
 public:
  Connection(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state, bool listen_only)
      : SocketCore(std::move(ws), state, state->websockets, logger()), listen_only_(listen_only) {}

  void start() override {
    tag_ = connection_tag();
    label_ = fmt::format("ui socket: {}", tag_);
    open_feed([self = self<Connection>()](bool sent) { self->greeted(sent); });
  }

 private:
  // Subscribes to the feed and sends a snapshot, then calls `done` with
  // whether it was sent. Subscribed before the snapshot is made: whatever
  // is published meanwhile follows the snapshot. A snapshot that finds no
  // room waits for it (send_queued), subscribed again when it is made.
  void open_feed(std::function<void(bool)> done) {
    send_queued(
        [this] {
          rx_.emplace(state_->ui_tx.subscribe());
          return snapshot_text(state_, place_);
        },
        std::move(done));
  }

  // Sends what the receiver holds, up to a batch's worth in one write, and
  // waits on the feed only when nothing is there: what came while the last
  // write was under way goes out together.
  void send_next() override { send_batch({}); }

  // What one read of the feed gives this connection.
  enum class Take : std::uint8_t { Next, Behind, Ended };

  Take take(UiRead read, http::Texts& batch) {
    if (read.status != UiRead::Status::Msg) {  // closed
      end();
      return Take::Ended;
    }
    if (read.lost > 0) {
      if (tells("fell behind", true))
        logger()->warn("ui socket: {} fell {} messages behind, sending a snapshot", tag_, read.lost);
      return Take::Behind;
    }
    if (auto msg = for_connection(read.msg, tag_)) {
      if (auto text = frame_text(*msg)) batch.push_back(std::move(text));
    }
    return Take::Next;
  }

  void send_batch(http::Texts batch) {
    std::size_t bytes = 0;
    for (const auto& text : batch) bytes += text->size();
    while (!ended_ && batch.size() < detail::kBatchMessages && bytes < detail::kBatchBytes) {
      auto read = rx_->try_recv();
      if (read.status == UiRead::Status::Empty) break;
      const auto size = batch.size();
      switch (take(std::move(read), batch)) {
        case Take::Next:
          break;
        case Take::Behind:
          return behind(std::move(batch));
        case Take::Ended:
          return;
      }
      if (batch.size() > size) bytes += batch.back()->size();
    }
    if (ended_) return;
    if (!batch.empty()) {
      http::send_texts(ws_, std::move(batch), [self = self<Connection>()](bool ok) { self->sent(ok); });
      return;
    }
    receive(strand_, *rx_, [self = self<Connection>()](UiRead read) {
      if (self->ended_) return;
      if (read.status == UiRead::Status::Empty) {  // cancelled
        self->end();
        return;
      }
      http::Texts first;
      switch (self->take(std::move(read), first)) {
        case Take::Next:
          return self->send_batch(std::move(first));
        case Take::Behind:
          return self->behind({});
        case Take::Ended:
          return;
      }
    });
  }

  // The connection fell behind the feed: what it read before goes out, then
  // a new snapshot, from a new subscription.
  void behind(http::Texts batch) {
    auto resume = [self = self<Connection>()](bool ok) {
      if (!ok) return self->sent(false);
      self->open_feed([self](bool sent) { self->sent(sent); });
    };
    if (batch.empty()) return resume(true);
    http::send_texts(ws_, std::move(batch), std::move(resume));
  }

  void stop_receiving() override {
    if (rx_) rx_->cancel();
  }

  void status_changed() override { emit_status(records::ActorStatus::Connected, *state_); }

  void on_text(const std::string& text) override {
    if (listen_only_) {
      logger()->debug("ui socket: {} ignored a command from a page of another site", tag_);
      return;
    }
    handle_command(text, tag_, *state_, [this](bus::MsgPtr msg) { put(std::move(msg)); });
  }

  std::string share_name() const override { return fmt::format("the dashboard socket {}", tag_); }

  std::optional<UiReceiver> rx_;
  std::string tag_;
  bool listen_only_ = false;
};

}  // namespace

void upgrade(std::shared_ptr<WebState> state, http::Upgrade upgrade) {
  detail::accept_socket(std::move(state), std::move(upgrade), kMaxCommand, &serve);
}

void serve(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only) {
  detail::run_connection(std::move(socket), std::move(state), listen_only,
                         [](std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> st,
                            bool listen) -> std::shared_ptr<detail::SocketCore> {
                           return std::make_shared<Connection>(std::move(ws), std::move(st), listen);
                         });
}

namespace {

// The `ref` of a `bus.reply`: of one that reads, or of one that does not
// (a peer's reply that lacks a field is kept whole as a message of unknown
// kind, and is routed all the same); none for any other message.
const std::string* reply_ref(const SkpMessage& skp) {
  if (const auto* reply = skp.body.get_if<skelder::kinds::BusReply>()) return &reply->ref;
  const auto* unknown = skp.body.get_if<skelder::message::UnknownBody>();
  if (!unknown || unknown->kind != "bus.reply" || !unknown->fields.is_object()) return nullptr;
  const auto it = unknown->fields.find("ref");
  if (it == unknown->fields.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::optional<UiPtr> for_connection(const UiPtr& msg, std::string_view tag) {
  const auto* skp = std::get_if<SkpMessage>(msg.get());
  if (!skp) return msg;
  const std::string* ref = reply_ref(*skp);
  if (!ref) return msg;
  if (ref->starts_with(tag)) {
    SkpMessage own = *skp;
    if (auto* reply = std::get_if<skelder::kinds::BusReply>(&own.body.variant())) {
      reply->ref.erase(0, tag.size());
    } else {
      auto& fields = std::get<skelder::message::UnknownBody>(own.body.variant()).fields;
      fields["ref"] = ref->substr(tag.size());
    }
    return std::make_shared<const records::UiMessage>(std::move(own));
  }
  if (ref->starts_with("ui.") && ref->find(':') != std::string::npos) return std::nullopt;
  return msg;
}

void handle_command(std::string_view text, std::string_view tag, const WebState& state,
                    const std::function<void(bus::MsgPtr)>& send) {
  auto command = skelder::json::from_text<records::UiCommand>(text);
  if (!command) {
    logger()->debug("ui socket: ignored {}", text);
    return;
  }
  auto put = [&](bus::BusMsg msg) { send(std::make_shared<const bus::BusMsg>(std::move(msg))); };
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SkpMessage>) {
          auto tagged = [&](auto body) {
            std::string ref(tag);
            ref += body.ref;
            body.ref = std::move(ref);
            put(bus::BusMsg::own(SkpMessage::make(state.system->brivane_id(), std::move(body))));
          };
          if (const auto* select = c.body.template get_if<skelder::kinds::GolferSelect>()) {
            tagged(*select);
          } else if (const auto* block = c.body.template get_if<skelder::kinds::PracticeNewBlock>()) {
            tagged(*block);
          } else {
            logger()->debug("ui socket: ignored {}", c.kind());
          }
        } else {
          std::visit(
              [&](const auto& local) {
                using L = std::decay_t<decltype(local)>;
                if constexpr (std::is_same_v<L, records::ClearHistoryCommand>) {
                  put(bus::BusMsg::local(state.card_key, bus::events::ClearShotHistory{}));
                } else {
                  put(bus::BusMsg::local(
                      state.card_key,
                      bus::events::ConfigCommand{std::nullopt, config::action::SetShotGrouping{local.mode}}));
                }
              },
              c);
        }
      },
      *command);
}

std::string connection_tag() { return fmt::format("ui.{:08x}:", state::generate_id()); }

}  // namespace brivane::actors::web::ui_socket
