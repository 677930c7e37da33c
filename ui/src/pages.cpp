#include "brivane/ui/pages.hpp"

namespace brivane::ui {

void Tuning::reply(const net::Done& outcome) {
  auto values = std::move(sent);
  sent.reset();
  if (outcome) {
    accepted = std::move(values);
  } else {
    edited.reset();
    accepted.reset();
  }
}

void LiveView::reply(net::LiveReply r, double now_s) {
  if (const auto* f = std::get_if<net::LiveFrame>(&r)) seq = f->seq;
  last = std::move(r);
  last_at_s = now_s;
}

}  // namespace brivane::ui
