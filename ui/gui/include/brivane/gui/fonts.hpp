#pragma once
// The dashboard's fonts, baked into the current ImGui context's atlas.
//
// Layout works in points; the atlas holds every face at its size times the
// screen's density (physical pixels per point, zoom included), and
// io.FontGlobalScale = 1 / density brings it back to points, so text stays
// crisp at any zoom. The window calls `ensure` before each frame and uploads
// the atlas texture again whenever it returns true.

#include <string>
#include <string_view>

struct ImFont;
struct ImDrawList;
struct ImVec2;
typedef unsigned int ImU32;

namespace brivane::gui::fonts {

enum class Family {
  Proportional,  // DejaVu Sans
  Italic,        // DejaVu Sans Oblique
  Monospace,     // DejaVu Sans Mono
  Icons,         // Codicons ("codicon")
};

// The highest density baked; denser screens magnify these faces.
inline constexpr float kMaxBakedDensity = 6;

// Rebuilds the atlas when `density` differs from the one baked (or nothing
// is baked yet). True when it did: the texture must be uploaded again.
bool ensure(float density);
// The density the atlas was baked at; 0 before the first `ensure`.
float baked_density();

// The baked face of `family` nearest to `size_pt` (the smallest one at least
// that big, else the biggest); null before the first `ensure`.
ImFont* font(Family family, float size_pt);

// Text laid out on one line at exactly `size_pt` points, with `spacing`
// points added after every character.
ImVec2 text_size(Family family, float size_pt, std::string_view text, float spacing = 0);
// The text, or as much of it as fits `width` at `size_pt` followed by an
// ellipsis (cut between whole UTF-8 characters); "…" alone when nothing fits.
// A room worked out from positions may be a rounding error short of the
// text's own width: the text then still fits.
std::string ellipsize(Family family, float size_pt, std::string_view text, float width);
// Draws the text with its top-left corner at `pos`, shortened by
// `ellipsize` when it does not fit `width`.
void draw_fitted(ImDrawList* list, Family family, float size_pt, const ImVec2& pos, ImU32 colour,
                 std::string_view text, float width);
// Draws such text with its top-left corner at `pos`.
void draw_text(ImDrawList* list, Family family, float size_pt, const ImVec2& pos, ImU32 colour,
               std::string_view text, float spacing = 0);

// Makes `family` at `size_pt` the current font (ImGui::PushFont plus the
// window's font scale for the exact size); undone by the destructor.
class Scoped {
 public:
  Scoped(Family family, float size_pt);
  ~Scoped();
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  float previous_scale_;
};

}  // namespace brivane::gui::fonts
