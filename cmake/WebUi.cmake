# The dashboard's browser build: an emscripten sub-build of ui/web/ into
# ${CMAKE_BINARY_DIR}/web-ui/, giving brivane-ui.js and brivane-ui_bg.wasm.
#
#   BRIVANE_WEB_UI       ON, OFF or AUTO (the default: on when emcmake, em++
#                        and the md4c sources of scripts/setup.sh are found)
#   BRIVANE_WEB_UI_JOBS  parallel jobs of the sub-build (default: BRIVANE_JOBS
#                        from the environment, else every core)
#
# When on, the target brivane_web_ui builds both files, and the cache
# variables BRIVANE_WEB_UI_JS and BRIVANE_WEB_UI_WASM hold their full paths;
# when off, there is no such target and both variables are empty.
include(ExternalProject)

set(BRIVANE_WEB_UI AUTO CACHE STRING "Build the dashboard for the browser with emscripten (ON, OFF, AUTO)")
set_property(CACHE BRIVANE_WEB_UI PROPERTY STRINGS AUTO ON OFF)
if(DEFINED ENV{BRIVANE_JOBS} AND NOT "$ENV{BRIVANE_JOBS}" STREQUAL "")
  set(web_jobs_default "$ENV{BRIVANE_JOBS}")
else()
  cmake_host_system_information(RESULT web_jobs_default QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(BRIVANE_WEB_UI_JOBS "${web_jobs_default}" CACHE STRING "Parallel jobs of the browser build")
set(BRIVANE_MD4C_DIR "${PROJECT_SOURCE_DIR}/.deps/md4c-0.4.8" CACHE PATH "md4c 0.4.8 sources (the browser build's markdown reader)")

find_program(BRIVANE_EMCMAKE emcmake)
find_program(BRIVANE_EMXX em++)
find_program(BRIVANE_NODE node)
set(web_found FALSE)
if(BRIVANE_EMCMAKE AND BRIVANE_EMXX AND EXISTS "${BRIVANE_MD4C_DIR}/md4c.c")
  set(web_found TRUE)
endif()

if(BRIVANE_WEB_UI STREQUAL "AUTO")
  set(web_enabled ${web_found})
elseif(BRIVANE_WEB_UI)
  if(NOT web_found)
    message(FATAL_ERROR "BRIVANE_WEB_UI is ON but emcmake, em++ or the md4c sources are missing; run scripts/setup.sh")
  endif()
  set(web_enabled TRUE)
else()
  set(web_enabled FALSE)
endif()

if(NOT web_enabled)
  set(BRIVANE_WEB_UI_JS "" CACHE FILEPATH "The browser build's JavaScript loader" FORCE)
  set(BRIVANE_WEB_UI_WASM "" CACHE FILEPATH "The browser build's WebAssembly module" FORCE)
  message(STATUS "Browser build of the dashboard: off")
  return()
endif()

set(web_dir "${CMAKE_BINARY_DIR}/web-ui")
set(BRIVANE_WEB_UI_JS "${web_dir}/brivane-ui.js" CACHE FILEPATH "The browser build's JavaScript loader" FORCE)
set(BRIVANE_WEB_UI_WASM "${web_dir}/brivane-ui_bg.wasm" CACHE FILEPATH "The browser build's WebAssembly module" FORCE)

# The sources the native build generates for the drawing libraries (the
# embedded fonts and pictures) are compiled into the browser build as well.
set(web_generated "")
foreach(target brivane_gui brivane_ui_assets)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
    if(generated)
      list(APPEND web_generated "${source}")
    endif()
  endforeach()
endforeach()
# Ninja makes those files first for the browser build, without the rest
# of the two libraries, whose native compiles would hold it back; other
# generators need the targets' dependencies to make a file that another
# folder's rule makes.
if(CMAKE_GENERATOR MATCHES "Ninja")
  add_custom_target(brivane_web_generated DEPENDS ${web_generated})
  set(web_depends brivane_web_generated)
else()
  set(web_depends brivane_gui brivane_ui_assets)
endif()
string(REPLACE ";" "|" web_generated "${web_generated}")

set(web_launcher "")
if(CCACHE_PROGRAM)
  set(web_launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
# em++'s JavaScript optimiser needs Debian's node modules.
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

ExternalProject_Add(brivane_web_ui
  SOURCE_DIR "${PROJECT_SOURCE_DIR}/ui/web"
  BINARY_DIR "${web_dir}"
  PREFIX "${CMAKE_BINARY_DIR}/web-ui-stamps"
  CONFIGURE_COMMAND ${web_env} ${BRIVANE_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G Ninja
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DBRIVANE_UNITY=${BRIVANE_UNITY} -DBRIVANE_UNITY_BATCH=${BRIVANE_UNITY_BATCH}
    -DBRIVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DBRIVANE_IMGUI_DIR=${BRIVANE_IMGUI_DIR}
    -DBRIVANE_MD4C_DIR=${BRIVANE_MD4C_DIR}
    "-DBRIVANE_WEB_GENERATED=${web_generated}"
    ${web_launcher}
  BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${BRIVANE_WEB_UI_JOBS}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS "${BRIVANE_WEB_UI_JS}" "${BRIVANE_WEB_UI_WASM}"
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD TRUE
  DEPENDS ${web_depends})
message(STATUS "Browser build of the dashboard: ${web_dir}")

# The module starts in headless Chromium (skipped where Chromium is missing);
# the number texts of the browser build, run in node, read back exactly.
if(BRIVANE_TESTS)
  if(BRIVANE_NODE)
    add_test(NAME web_ui_number_texts
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/ui/web/tests/numbers_check.py
              ${BRIVANE_NODE} ${web_dir}/brivane-web-numbers.js)
    set_tests_properties(web_ui_number_texts PROPERTIES TIMEOUT 300 LABELS web)
  endif()
  add_test(NAME web_ui_starts_in_chromium
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/ui/web/tests/load_check.py
            ${BRIVANE_WEB_UI_JS} ${BRIVANE_WEB_UI_WASM})
  # Alone, as every check on headless Chromium (see webhost/chromium).
  set_tests_properties(web_ui_starts_in_chromium PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS web RUN_SERIAL TRUE)
endif()
