# Shared compile settings for the project's own targets.

# Unity builds: each target's sources are compiled in batches, each batch as
# one file, so that the headers a batch shares are read and instantiated
# once. A clean build takes about half the compile time; an edit recompiles
# its whole batch, so CI's clean builds use it and a working tree's build
# need not. A file's names in its anonymous namespace must not clash with
# another file's of the same target.
option(BRIVANE_UNITY "Compile each target's sources in batches (unity build)" OFF)
set(BRIVANE_UNITY_BATCH 8 CACHE STRING "Sources in one batch of a unity build")
if(BRIVANE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  # g++ takes a source included into a batch for a header, and warns of a
  # class there with a member (or base) of an anonymous namespace's type,
  # as a header's class would be a different class in each file; a
  # source's class is not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# lld links the large test programs several times faster than the default
# linker (the sanitized test program of the hub: 25 s to 8 s).
#
# From -O2 on, g++ splits each function into a hot and a cold part, and it
# writes a frame description of no length for a cold part that ends up
# empty. GNU ld leaves those out of the unwinder's search table; lld 14
# (Debian 12's) keeps them, and one that starts where another function
# starts and sorts after it hides that function from the unwinder: an
# exception thrown through it finds no handler and ends the program (a
# thread's failed WebSocket write, caught around the write, aborted the
# optimised hub). So g++ compiles without the split wherever lld links;
# the cold code then stays in its function's section, at a small cost in
# locality. testing/tests/unwind_test.cpp checks the programs' tables.
option(BRIVANE_LLD "Link with lld when it is installed" ON)
if(BRIVANE_LLD)
  find_program(BRIVANE_LLD_PROGRAM ld.lld)
  if(BRIVANE_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-fno-reorder-blocks-and-partition)
    endif()
  endif()
endif()

# Thin archives: the libraries list their object files instead of holding
# copies of them (a sanitized build's libraries were 2.2 GB of copies).
if(NOT EMSCRIPTEN)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# AddressSanitizer's programs are linked as fixed-address executables. The
# undefined-behaviour checks' static data holds hundreds of megabytes of
# pointers; in a position-independent executable each is a relocation the
# loader applies at every start (the hub's test program: 375 MB of
# relocations, 1.0 s and 950 MB resident before its first test, against
# 0.6 s and 580 MB without them), and ctest starts that program once per test.
set(brivane_asan_link "")
if(BRIVANE_SANITIZE MATCHES "address" OR BRIVANE_FUZZ)
  set(brivane_asan_link -no-pie)
endif()

if(BRIVANE_SANITIZE)
  add_compile_options(-fsanitize=${BRIVANE_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${BRIVANE_SANITIZE} ${brivane_asan_link})
  if(BRIVANE_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # ThreadSanitizer does not see standalone fences, and g++ says so at each
  # one it compiles: Boost.Asio's handler queues have them. Its view of
  # those queues is the same with the warning or without.
  if(BRIVANE_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

if(BRIVANE_FUZZ)
  # Coverage for everything; the fuzz targets link the fuzzer itself. An
  # undefined-behaviour report stops the run like a crash, so that the input
  # is kept and the next one is not found by chance in a log.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined ${brivane_asan_link})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 gates <expected> on the C++20 concepts feature level, which
  # clang implements but does not announce.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

# Warnings for our own code; third-party headers come in as system includes.
function(brivane_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=return-type)
  # g++'s optimised builds take a std::optional, std::variant or
  # std::expected that is moved or copied through their inlined
  # constructors for storage that may be read uninitialised (a long-known
  # false positive of its -Wmaybe-uninitialized, GCC bug 80635 and its
  # kin): a Release build printed some ninety of them, in sixteen sources,
  # for the error types and events that hold strings, none a real read.
  # A read of storage that is surely uninitialised is still
  # -Wuninitialized's, which stays on.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Compile options for the test programs' own sources, after the build's:
# the optimised build of the test command tests the libraries and programs
# as the Release build compiles them, and compiles the tests themselves
# with -O1, a third less compile time than -O3 for what they test alike.
set(BRIVANE_TEST_FLAGS "" CACHE STRING "Compile options for the tests' own sources, e.g. -O1")

# One test executable per folder, registered test by test with CTest.
# brivane_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [SERIAL] [BUILD_FLAGS])
# SERIAL: each of its tests runs with nothing else beside it.
# BUILD_FLAGS: its sources are compiled as the programs are, whatever
# BRIVANE_TEST_FLAGS says (a check of the build's own flags).
function(brivane_add_test)
  cmake_parse_arguments(T "SERIAL;BUILD_FLAGS" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  brivane_defaults(${T_NAME})
  if(BRIVANE_TEST_FLAGS AND NOT T_BUILD_FLAGS)
    separate_arguments(test_flags UNIX_COMMAND "${BRIVANE_TEST_FLAGS}")
    target_compile_options(${T_NAME} PRIVATE ${test_flags})
  endif()
  # The tests' string and container code is where g++ 12's optimiser
  # (from -O2, as the optimised build tests it) reports reads and copies
  # of the standard library's inlined code that cannot happen: -Wrestrict
  # for a concatenation of std::strings (GCC bug 105651), -Warray-bounds for
  # a std::map inside nlohmann::json and for a copy of a vector of a byte or
  # two. The sanitized build runs the same tests with every access checked.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${T_NAME} PRIVATE -Wno-restrict -Wno-array-bounds)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(props)
    list(PREPEND props PROPERTIES)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# A library folder: its sources in src/ (and in the SUBDIRS of src/ named),
# headers in include/, tests in tests/ (one executable, NAME_tests) with the
# sources of their support in tests/support/, compiled once for all of them.
# brivane_folder_library(NAME name [SUBDIRS dir...] LIBS ... [TEST_LIBS ...])
function(brivane_folder_library)
  cmake_parse_arguments(L "" "NAME" "SUBDIRS;LIBS;TEST_LIBS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(dir ${L_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/src/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${L_NAME} ${sources})
  brivane_defaults(${L_NAME})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
  if(BRIVANE_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
    brivane_add_test(NAME ${L_NAME}_tests SOURCES ${tests} LIBS ${L_NAME} ${L_TEST_LIBS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
      target_include_directories(${L_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endif()
  endif()
endfunction()
