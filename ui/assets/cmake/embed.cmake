# Writes the unit that holds the rendered pictures' bytes.
# -DOUT=unit -DPNG_DIR=folder -DENTRIES=name:size,... -DWINDOW_ICON=png
function(byte_array var file out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "empty picture ${file}")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # About 16 bytes a line.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  set(${out} "alignas(8) const unsigned char ${var}[] = {\n  ${bytes}\n};\n" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" entries "${ENTRIES}")
set(arrays "")
set(table "")
set(index 0)
foreach(entry ${entries})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 size)
  set(spans "")
  set(slot 0)
  foreach(variant normal hover)
    foreach(density 1 2 3)
      set(var "k${index}_${slot}")
      byte_array(${var} "${PNG_DIR}/${name}-${variant}@${density}x.png" code)
      string(APPEND arrays "${code}")
      string(APPEND spans "Bytes(${var}), ")
      math(EXPR slot "${slot} + 1")
    endforeach()
  endforeach()
  string(APPEND table "    {\"${name}\", ${size}.0F, {${spans}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
byte_array(kWindowIcon "${WINDOW_ICON}" window_code)

file(WRITE "${OUT}.tmp" "// Generated at build time from ui/assets/icons; not kept in the tree.
#include \"brivane/ui/assets.hpp\"

namespace brivane::ui::assets {
namespace {

${arrays}${window_code}
const IconPictures kPictures[] = {
${table}};

}  // namespace

std::span<const IconPictures> icon_pictures() { return kPictures; }

Bytes window_icon_png() { return kWindowIcon; }

}  // namespace brivane::ui::assets
")
file(RENAME "${OUT}.tmp" "${OUT}")
