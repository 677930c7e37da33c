#pragma once
// Key codes in ImGuiIO::KeysDown: the window system's own codes (GLFW's,
// native and in the browser build), with ImGui's key map set the same way.

struct ImGuiIO;

namespace brivane::gui::keys {

inline constexpr int kSpace = 32;
inline constexpr int kMinus = 45;
inline constexpr int k0 = 48;
inline constexpr int kEqual = 61;
inline constexpr int kA = 65;
inline constexpr int kC = 67;
inline constexpr int kV = 86;
inline constexpr int kX = 88;
inline constexpr int kY = 89;
inline constexpr int kZ = 90;
inline constexpr int kEscape = 256;
inline constexpr int kEnter = 257;
inline constexpr int kTab = 258;
inline constexpr int kBackspace = 259;
inline constexpr int kInsert = 260;
inline constexpr int kDelete = 261;
inline constexpr int kRight = 262;
inline constexpr int kLeft = 263;
inline constexpr int kDown = 264;
inline constexpr int kUp = 265;
inline constexpr int kPageUp = 266;
inline constexpr int kPageDown = 267;
inline constexpr int kHome = 268;
inline constexpr int kEnd = 269;
inline constexpr int kKeypad0 = 320;
inline constexpr int kKeypadSubtract = 333;
inline constexpr int kKeypadAdd = 334;
inline constexpr int kKeypadEnter = 335;

// Sets io.KeyMap to these codes.
void install_map(ImGuiIO& io);

}  // namespace brivane::gui::keys
