// The page of a card of another program on the bus: a read-only device
// card with its status, its telemetry and the conflict in its error row.

#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/ui/app.hpp"

namespace brivane::dashboard::settings {

void remote_card_page(ui::BrivaneApp& app, const ui::RemoteCard& remote, float height) {
  CardContext c;
  c.status = remote.status;
  c.now_ms = app.now_ms;
  c.height = height;
  c.remote = true;
  (void)device_card(remote.key(), c, nullptr, nullptr);
}

}  // namespace brivane::dashboard::settings
