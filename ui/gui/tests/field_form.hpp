#pragma once
// The touch tests' form: a child region "form" of numbered text fields
// ("##field0", "##field1", ...) drawn by the test on the driver, its
// window and each field's middle.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <imgui_internal.h>

#include "brivane/gui/item_driver.hpp"

namespace brivane::gui {

struct FieldForm {
  ImGuiWindow* form() {
    for (ImGuiWindow* w : d.context()->Windows)
      if (std::string_view(w->Name).starts_with("page/form_")) return w;
    return nullptr;
  }
  ImVec2 field(int i) const {
    const RecordedItem* item = d.find("##field" + std::to_string(i));
    if (item == nullptr) ADD_FAILURE() << "no field " << i;
    return item != nullptr ? item->centre() : ImVec2(0, 0);
  }

  ItemDriver d{{600, 400}};
};

}  // namespace brivane::gui
