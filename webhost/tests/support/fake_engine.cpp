/*
 * Carries out the life of a fake view: CreateView records the request, Materialise gives it a
 * browser, and Close reports its end in a later UI task.
 */
#include "support/fake_engine.hpp"

namespace qrl::testing {

void FakeView::Close(bool force) {
  calls.push_back(std::string("Close ") + (force ? "1" : "0"));
  if (holdClose || closed) return;
  closed = true;
  // The task captures only a weak pointer, so it does not need the view and does not keep the
  // events alive.
  auto target = events;
  ui_->PostTask([target] {
    if (auto e = target.lock()) e->OnBeforeClose();
  });
}

EngineStart FakeEngine::Start(const EngineSettings& s, UiTaskRunner& runner, EngineEvents& events) {
  settings = s;
  ui = &runner;
  engineEvents = &events;
  return startAnswer;
}

bool FakeEngine::CreateView(const ViewSettings& s, std::shared_ptr<ViewEvents> events) {
  if (!acceptViews) return false;
  created.push_back({s, events, nullptr});
  if (createAtOnce) {
    // An index stays valid when created grows and moves its entries.
    std::size_t index = created.size() - 1;
    ui->PostTask([this, index] { Materialise(index); });
  }
  return true;
}

std::shared_ptr<FakeView> FakeEngine::Materialise(std::size_t i) {
  auto& entry = created.at(i);
  // A repeated call returns the same view and fires no second OnAfterCreated.
  if (!entry.view) {
    entry.view = std::make_shared<FakeView>(ui);
    entry.view->url = entry.settings.url;
    entry.view->events = entry.events;
    entry.events->OnAfterCreated(entry.view);
  }
  return entry.view;
}

}  // namespace qrl::testing
