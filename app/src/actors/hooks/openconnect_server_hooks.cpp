/*
 * Replaces the quoted actor id in an alert with the name of its card. on_skp hands the alert text
 * to name_refused_client, which takes the first quoted word as the id, looks up its card in the
 * shared state and builds a new text.
 */
#include "brivane/app/actors/hooks/openconnect_server_hooks.hpp"

#include <variant>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/outputs.hpp"
#include "skelder/kinds.hpp"

namespace brivane::actors {

namespace {

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace

std::optional<std::string> name_refused_client(std::string_view message, const state::SystemState& state) {
  const auto first = message.find('"');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view id = message.substr(first + 1);
  if (const auto second = id.find('"'); second != std::string_view::npos) id = id.substr(0, second);

  const auto card = state.card_of_actor(id);
  if (!card) return std::nullopt;
  // The card key stands in when the card has no configured name or a blank one.
  std::string name = *card;
  const auto names = actor_names(*state.config().snapshot());
  if (const auto it = names.find(*card); it != names.end() && !blank(it->second)) name = it->second;

  // The quotes are part of the search text, so an id such as "ab" is not replaced inside "abc".
  const std::string from = in_quotes(id);
  const std::string to = in_quotes(name);
  std::string out;
  std::size_t at = 0;
  for (auto hit = message.find(from); hit != std::string_view::npos; hit = message.find(from, at)) {
    out += message.substr(at, hit - at);
    out += to;
    // Searching resumes after the replaced id in the original message, so a name that contains the
    // quoted id cannot cause an endless loop.
    at = hit + from.size();
  }
  out += message.substr(at);
  return out;
}

bool OpenConnectServerHooks::on_skp(skelder::message::SkpBody& body,
                                    driver::HookCtx<config::outputs::OpenConnectServerSection>& ctx) {
  auto* alert = std::get_if<skelder::kinds::BusAlert>(&body.variant());
  if (alert == nullptr || !ctx.state) return false;
  if (auto named = name_refused_client(alert->message, *ctx.state)) alert->message = std::move(*named);
  return false;
}

}  // namespace brivane::actors
