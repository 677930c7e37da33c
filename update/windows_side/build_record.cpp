// The build record that the launcher's Windows side carries, by which the
// launcher knows a "GlenvareLauncher.exe" as its own: a marker, one JSON
// object naming the program path, its main module path and the target
// architecture among its build settings, and a NUL (self_install.hpp reads
// it). Kept in the image although nothing refers to it.

extern "C" __attribute__((used)) const char glenvare_build_record[] =
    "\x7f" "GLENVARE-BUILD-RECORD" "\x01"
    R"({"path":"glenvare/update","main":"glenvare/update","settings":{"arch":"amd64"}})";
