# The files the web server carries (routes/ui_assets.cpp): the dashboard's
# page, the browser build's module and WebAssembly file, and the hub's icon,
# drawn once in icon.svg and rendered by rsvg-convert into the ICO's 16, 32
# and 48 pixel images, the 32 pixel PNG and the 180 pixel touch icon.
# embed.py fills the page's integrity digests from the files it carries and
# writes an assembly unit that takes every file in with .incbin; nothing of it
# is kept in the tree.
#
# The browser build is the target brivane_web_ui (cmake/WebUi.cmake, which
# must be included before this folder). Without it the page says that the
# browser build is not part of this hub; BRIVANE_WEB_UI_STAND_IN_JS and
# BRIVANE_WEB_UI_STAND_IN_WASM may then name stand-in files to carry instead,
# for tests of the serving itself.
find_program(BRIVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The assembly unit is built by the C++ compiler's driver, with the flags of
# the rest of the program.
if(NOT CMAKE_ASM_COMPILER)
  set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
endif()
enable_language(ASM)
set(BRIVANE_WEB_UI_STAND_IN_JS "" CACHE FILEPATH "A stand-in for the browser build's module, when it is not built")
set(BRIVANE_WEB_UI_STAND_IN_WASM "" CACHE FILEPATH "A stand-in for the browser build's WebAssembly file")

set(web_assets_src ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set(web_assets_out ${CMAKE_CURRENT_BINARY_DIR}/web-assets)
file(MAKE_DIRECTORY ${web_assets_out})

set(web_icons "")
foreach(size 16 32 48 180)
  set(png ${web_assets_out}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${BRIVANE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${web_assets_src}/icon.svg
                     DEPENDS ${web_assets_src}/icon.svg COMMENT "Rendering the hub's ${size} pixel icon" VERBATIM)
  list(APPEND web_icons ${png})
endforeach()

set(web_ui_files "")
set(web_ui_target "")
if(TARGET brivane_web_ui)
  set(web_ui_files ${BRIVANE_WEB_UI_JS} ${BRIVANE_WEB_UI_WASM})
  set(web_ui_target brivane_web_ui)
elseif(BRIVANE_WEB_UI_STAND_IN_JS OR BRIVANE_WEB_UI_STAND_IN_WASM)
  foreach(file ${BRIVANE_WEB_UI_STAND_IN_JS} ${BRIVANE_WEB_UI_STAND_IN_WASM})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the browser build's stand-in ${file} does not exist")
    endif()
  endforeach()
  set(web_ui_files ${BRIVANE_WEB_UI_STAND_IN_JS} ${BRIVANE_WEB_UI_STAND_IN_WASM})
  list(LENGTH web_ui_files count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the browser build's stand-ins: give both BRIVANE_WEB_UI_STAND_IN_JS and _WASM")
  endif()
endif()

set(web_assets_unit ${web_assets_out}/ui_assets.S)
add_custom_command(OUTPUT ${web_assets_unit} ${web_assets_out}/index.html ${web_assets_out}/favicon.ico
                   COMMAND Python3::Interpreter ${web_assets_src}/embed.py ${web_assets_out}
                           ${web_assets_src}/page.html ${web_assets_src}/not-built.html ${web_icons} ${web_ui_files}
                   DEPENDS ${web_assets_src}/embed.py ${web_assets_src}/page.html ${web_assets_src}/not-built.html
                           ${web_icons} ${web_ui_files} ${web_ui_target}
                   COMMENT "Embedding the dashboard's page, browser build and icons" VERBATIM)
# The assembler reads the carried files itself: the unit is rebuilt when any
# of them changes.
set_source_files_properties(${web_assets_unit} PROPERTIES
  OBJECT_DEPENDS "${web_assets_out}/index.html;${web_assets_out}/favicon.ico;${web_icons};${web_ui_files}")
target_sources(brivane_app PRIVATE ${web_assets_unit})

# The browser build's target must exist when this folder is read; one made
# later would silently be left out.
function(brivane_check_web_ui_order)
  get_property(embedded GLOBAL PROPERTY BRIVANE_WEB_UI_EMBEDDED)
  if(TARGET brivane_web_ui AND NOT embedded)
    message(FATAL_ERROR "brivane_web_ui is defined after app/: include cmake/WebUi.cmake before add_subdirectory(app)")
  endif()
endfunction()
if(TARGET brivane_web_ui)
  set_property(GLOBAL PROPERTY BRIVANE_WEB_UI_EMBEDDED ON)
endif()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brivane_check_web_ui_order)
