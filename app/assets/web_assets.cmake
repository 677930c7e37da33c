# The files the web server carries (routes/ui_assets.cpp): the dashboard's
# page, the browser build's module and WebAssembly file (each also in gzip),
# and the hub's icon, drawn once in icon.svg and rendered by rsvg-convert into
# the ICO's 16, 32 and 48 pixel images, the 32 pixel PNG and the 180 pixel
# touch icon.
# embed.py fills the page's integrity digests from the files it carries and
# writes an assembly unit that takes every file in with .incbin; nothing of it
# is kept in the tree.
#
# The browser build is the target brivane_web_ui (cmake/WebUi.cmake, with
# the cache variables BRIVANE_WEB_UI_JS and BRIVANE_WEB_UI_WASM); it may be
# defined after this folder, so the rules are made once every folder has
# been read. Without it the page says that the browser build is not part of
# this hub; BRIVANE_WEB_UI_STAND_IN_JS and BRIVANE_WEB_UI_STAND_IN_WASM may
# then name stand-in files to carry instead, for tests of the serving itself.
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

set_property(GLOBAL PROPERTY BRIVANE_WEB_ASSETS_SRC ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set_property(GLOBAL PROPERTY BRIVANE_WEB_ASSETS_OUT ${CMAKE_CURRENT_BINARY_DIR}/web-assets)
set_property(GLOBAL PROPERTY BRIVANE_WEB_ASSETS_PYTHON ${Python3_EXECUTABLE})

function(brivane_embed_web_assets)
  get_property(src GLOBAL PROPERTY BRIVANE_WEB_ASSETS_SRC)
  get_property(out GLOBAL PROPERTY BRIVANE_WEB_ASSETS_OUT)
  get_property(python GLOBAL PROPERTY BRIVANE_WEB_ASSETS_PYTHON)
  file(MAKE_DIRECTORY ${out})

  set(icons "")
  foreach(size 16 32 48 180)
    set(png ${out}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${BRIVANE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${src}/icon.svg
                       DEPENDS ${src}/icon.svg COMMENT "Rendering the hub's ${size} pixel icon" VERBATIM)
    list(APPEND icons ${png})
  endforeach()

  set(ui_files "")
  set(ui_target "")
  if(TARGET brivane_web_ui)
    set(ui_files ${BRIVANE_WEB_UI_JS} ${BRIVANE_WEB_UI_WASM})
    set(ui_target brivane_web_ui)
  elseif(BRIVANE_WEB_UI_STAND_IN_JS OR BRIVANE_WEB_UI_STAND_IN_WASM)
    set(ui_files ${BRIVANE_WEB_UI_STAND_IN_JS} ${BRIVANE_WEB_UI_STAND_IN_WASM})
    foreach(file ${ui_files})
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "the browser build's stand-in ${file} does not exist")
      endif()
    endforeach()
  endif()
  list(LENGTH ui_files count)
  if(NOT count EQUAL 0 AND NOT count EQUAL 2)
    message(FATAL_ERROR "the browser build needs both its module and its WebAssembly file, got: ${ui_files}")
  endif()

  set(unit ${out}/ui_assets.S)
  # The gzip forms of the page and the browser build's files, made once here
  # (empty for a file that gzip makes no smaller, or that is not built).
  set(packed ${out}/index.html.gz ${out}/brivane-ui.js.gz ${out}/brivane-ui_bg.wasm.gz)
  add_custom_command(OUTPUT ${unit} ${out}/index.html ${out}/favicon.ico ${packed}
                     COMMAND ${python} ${src}/embed.py ${out} ${src}/page.html ${src}/not-built.html
                             ${icons} ${ui_files}
                     DEPENDS ${src}/embed.py ${src}/page.html ${src}/not-built.html ${icons} ${ui_files} ${ui_target}
                     COMMENT "Embedding the dashboard's page, browser build and icons" VERBATIM)
  add_custom_target(brivane_web_assets DEPENDS ${unit})
  # Ninja makes the unit, and the browser build before it, for the one
  # object that needs them (its source and OBJECT_DEPENDS below name them);
  # a dependency of the whole target would hold every other source of the
  # hub library back until the browser build is done. Other generators need
  # the target's dependency to make a file that another folder's rule makes.
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    add_dependencies(brivane_app brivane_web_assets)
  endif()
  target_sources(brivane_app PRIVATE ${unit})
  # The assembler reads the carried files itself: the unit is rebuilt when
  # any of them changes.
  set_source_files_properties(${unit} TARGET_DIRECTORY brivane_app PROPERTIES GENERATED TRUE
    OBJECT_DEPENDS "${out}/index.html;${out}/favicon.ico;${packed};${icons};${ui_files}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brivane_embed_web_assets)
