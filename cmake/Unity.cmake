# Unity builds (BRIVANE_UNITY, see BrivaneDefaults.cmake): each target's
# sources are put in batches by scripts/unity_groups.py, which keeps apart
# two sources that declare the same name at namespace level (in an
# anonymous namespace, a file-level static, a constant, a helper), as one
# file of a batch would clash with the other's or quietly stand in for it.
# A source in no batch is compiled on its own.
#
# brivane_unity_apart lists the sources that clash in a way the script
# cannot see (a using-directive that makes another file's names
# ambiguous): they too are compiled on their own.
set(brivane_unity_apart
  app/src/state/session.cpp
  app/tests/routing_test.cpp
)

# The targets of a folder and of the folders below it.
function(brivane_unity_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    brivane_unity_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The browser build (ui/web) includes this file too, with BRIVANE_SOURCE_DIR
# naming the source tree.
if(DEFINED BRIVANE_SOURCE_DIR)
  set(brivane_unity_root ${BRIVANE_SOURCE_DIR})
else()
  set(brivane_unity_root ${PROJECT_SOURCE_DIR})
endif()

function(brivane_unity_batches)
  brivane_unity_targets(${PROJECT_SOURCE_DIR} targets)
  set(apart "")
  foreach(file ${brivane_unity_apart})
    list(APPEND apart ${brivane_unity_root}/${file})
  endforeach()
  set(listing "")
  set(unity_targets "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    list(APPEND unity_targets ${target})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      if(path IN_LIST apart)
        continue()
      endif()
      string(APPEND listing "${target}\t${path}\n")
      # A source of two targets of one folder has one UNITY_GROUP there.
      string(MAKE_C_IDENTIFIER "${dir}|${path}" key)
      if(DEFINED seen_${key})
        set(shared_${key} TRUE)
      endif()
      set(seen_${key} TRUE)
    endforeach()
  endforeach()
  set(list_file ${CMAKE_BINARY_DIR}/unity-sources.txt)
  file(WRITE ${list_file} "${listing}")
  execute_process(
    COMMAND /usr/bin/python3 ${brivane_unity_root}/scripts/unity_groups.py ${list_file} ${BRIVANE_UNITY_BATCH}
    OUTPUT_VARIABLE batches RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/unity_groups.py failed (${status})")
  endif()
  foreach(target ${unity_targets})
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
  endforeach()
  string(REPLACE "\n" ";" batches "${batches}")
  foreach(line ${batches})
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
      continue()
    endif()
    list(GET fields 0 target)
    list(GET fields 1 path)
    list(GET fields 2 batch)
    get_target_property(dir ${target} SOURCE_DIR)
    string(MAKE_C_IDENTIFIER "${dir}|${path}" key)
    if(NOT shared_${key})
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${target}_${batch}")
    endif()
  endforeach()
endfunction()

if(BRIVANE_UNITY)
  brivane_unity_batches()
endif()
