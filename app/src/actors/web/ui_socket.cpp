#include "brivane/app/actors/web/ui_socket.hpp"

#include <exception>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/actions.hpp"
#include "frame_cache.hpp"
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

UiPtr snapshot_message(const WebState& state) {
  return std::make_shared<const records::UiMessage>(snapshot(state));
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
    // Subscribed before the snapshot is built: whatever is published
    // meanwhile follows the snapshot.
    rx_.emplace(state_->ui_tx.subscribe());
    auto text = frame_text(snapshot_message(*state_));
    if (!text) {
      greeted(false);
      return;
    }
    http::send_text(ws_, std::move(text), [self = self<Connection>()](bool sent) { self->greeted(sent); });
  }

 private:
  // Sends what the receiver holds, up to a batch's worth in one write, and
  // waits on the feed only when nothing is there: what came while the last
  // write was under way goes out together.
  void send_next() override { send_batch({}); }

  void send_batch(http::Texts batch) {
    std::size_t bytes = 0;
    for (const auto& text : batch) bytes += text->size();
    while (!ended_ && batch.size() < detail::kBatchMessages && bytes < detail::kBatchBytes) {
      auto read = rx_->try_recv();
      if (read.status == UiRead::Status::Empty) break;
      if (read.status != UiRead::Status::Msg) {  // closed
        end();
        return;
      }
      const bool behind = read.lost > 0;
      std::optional<UiPtr> msg;
      if (behind) {
        logger()->warn("ui socket: {} fell {} messages behind, sending a snapshot", tag_, read.lost);
        rx_.emplace(state_->ui_tx.subscribe());
        msg = snapshot_message(*state_);
      } else {
        msg = for_connection(read.msg, tag_);
      }
      if (msg) {
        if (auto text = frame_text(*msg)) {
          bytes += text->size();
          batch.push_back(std::move(text));
        }
      }
      if (behind) break;
    }
    if (ended_) return;
    if (!batch.empty()) {
      http::send_texts(ws_, std::move(batch), [self = self<Connection>()](bool ok) { self->sent(ok); });
      return;
    }
    next_out(*rx_, tag_, state_, strand_,
             [self = self<Connection>()](std::optional<UiPtr> msg) { self->on_out(std::move(msg)); });
  }

  void stop_receiving() override {
    if (rx_) rx_->cancel();
  }

  void status_changed() override { emit_status(records::ActorStatus::Connected, *state_); }

  void on_out(std::optional<UiPtr> msg) {
    if (ended_) return;
    if (!msg) {
      end();
      return;
    }
    http::Texts first;
    if (auto text = frame_text(*msg)) first.push_back(std::move(text));
    send_batch(std::move(first));
  }

  void on_text(const std::string& text) override {
    if (listen_only_) {
      logger()->debug("ui socket: {} ignored a command from a page of another site", tag_);
      return;
    }
    handle_command(text, tag_, *state_);
  }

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

void next_out(UiReceiver& rx, std::string tag, std::shared_ptr<WebState> state, Executor executor,
              std::function<void(std::optional<UiPtr>)> done) {
  auto ex = executor;
  receive(ex, rx,
          [&rx, tag = std::move(tag), state = std::move(state), executor = std::move(executor),
           done = std::move(done)](UiRead read) mutable {
            if (read.status != UiRead::Status::Msg) {  // closed, or cancelled
              done(std::nullopt);
              return;
            }
            if (read.lost > 0) {
              logger()->warn("ui socket: {} fell {} messages behind, sending a snapshot", tag, read.lost);
              rx = state->ui_tx.subscribe();
              done(snapshot_message(*state));
              return;
            }
            if (auto msg = for_connection(read.msg, tag)) {
              done(std::move(*msg));
              return;
            }
            next_out(rx, std::move(tag), std::move(state), std::move(executor), std::move(done));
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

void handle_command(std::string_view text, std::string_view tag, const WebState& state) {
  auto command = skelder::json::from_text<records::UiCommand>(text);
  if (!command) {
    logger()->debug("ui socket: ignored {}", text);
    return;
  }
  auto put = [&](bus::BusMsg msg) { state.bus.put(std::make_shared<const bus::BusMsg>(std::move(msg))); };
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
