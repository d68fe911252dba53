# CI builds from scratch on two cores. Each area compiles in batches of sources (one compiler run
# parses the shared headers once for several files) over precompiled standard, Qt and test headers.
# A developer who edits one file at a time may turn either off; batches are small enough that a
# touched file rebuilds its batch in seconds.
option(ORVANE_UNITY_BUILD "Compile each area's sources in batches" ON)
set(ORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one batch when ORVANE_UNITY_BUILD is on")
# A test batch of the Qt areas compiles at -O0, where loading the precompiled header and parsing the
# area's headers cost about as much as the batch's own code: such a test binary compiles in one or
# two batches.
set(ORVANE_TEST_UNITY_BATCH_SIZE 24 CACHE STRING "Test sources in one batch when ORVANE_UNITY_BUILD is on")
option(ORVANE_PRECOMPILED_HEADERS "Precompile the standard, Qt and test headers" ON)
# Test sources are compiled to check, not to be fast: their time goes to the libraries and the
# program they exercise, which keep the release flags. At -O0 a batch of test sources compiles in
# a fifth to a third less time than at -O1 (which itself saves a third against -O3), and the
# suite runs about as fast.
set(ORVANE_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimization of the test sources (empty: the build type's)")

set(_orvane_pch_std
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <set> <span> <string> <string_view> <thread> <utility> <variant> <vector>)
set(_orvane_pch_qt
    <QByteArray> <QColor> <QImage> <QObject> <QPainter> <QPainterPath> <QPointer> <QString> <QTimer>
    <QWidget> <QGuiApplication>)
set(_orvane_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# One target per header set owns the precompiled header; the targets that use the set reuse it,
# so it is compiled once. `kind` is std (standard library), core (the same for the core's own
# flags), qt (and Qt), core_test or test (and
# GoogleTest). The owner's flags must match its users': it links what they link.
function(_orvane_pch_owner kind out)
  set(_owner orvane_pch_${kind})
  if(NOT TARGET ${_owner})
    set(_src "${CMAKE_BINARY_DIR}/pch/${kind}.cpp")
    if(NOT EXISTS "${_src}")
      file(WRITE "${_src}" "// The owner of the ${kind} precompiled header.\n")
    endif()
    add_library(${_owner} OBJECT "${_src}")
    set(_headers ${_orvane_pch_std})
    if(kind STREQUAL "core")
      target_compile_options(${_owner} PRIVATE -ffp-contract=off)
    endif()
    if(kind STREQUAL "qt" OR kind STREQUAL "test")
      # Every Qt user links the platform, whose flags (threads, the sound server's) reach them all.
      target_link_libraries(${_owner} PRIVATE OrvanePlatformUsage)
      list(APPEND _headers ${_orvane_pch_qt})
    endif()
    if(kind STREQUAL "core_test" OR kind STREQUAL "test")
      target_compile_options(${_owner} PRIVATE ${ORVANE_TEST_OPTIMIZATION})
      find_package(GTest REQUIRED)
      target_link_libraries(${_owner} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND _headers ${_orvane_pch_test})
    endif()
    target_precompile_headers(${_owner} PRIVATE ${_headers})
  endif()
  set(${out} ${_owner} PARENT_SCOPE)
endfunction()

# Batches `target`'s sources (unless NO_BATCH; BATCH_SIZE overrides the batch size) and gives it
# the precompiled headers of `kind` (see above), its own ones when ORVANE_OWN_PCH is set where it is made.
function(orvane_speed_up target kind)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "NO_BATCH" "BATCH_SIZE" "")
  if(NOT _arg_BATCH_SIZE)
    set(_arg_BATCH_SIZE ${ORVANE_UNITY_BATCH_SIZE})
  endif()
  if(ORVANE_UNITY_BUILD AND NOT _arg_NO_BATCH)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${_arg_BATCH_SIZE})
    # A file-local type used by a class of a source that is not the batch's own file is no fault.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(ORVANE_PRECOMPILED_HEADERS AND ORVANE_OWN_PCH)
    # Flags of its own change the standard headers (a `_DEFAULT_SOURCE` from a library it links
    # privately), so the shared header would not be used: it precompiles the same headers itself.
    _orvane_pch_owner(${kind} _owner)
    get_target_property(_headers ${_owner} PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${_headers})
  elseif(ORVANE_PRECOMPILED_HEADERS)
    _orvane_pch_owner(${kind} _owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  endif()
endfunction()

# Sources are found by folder so that adding a file needs no edit here.
function(orvane_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Each library sees only its own folders and those of the libraries it links: its folders are
# reached through an include root of its own in the build tree, so an include of a higher area
# fails to compile.
function(orvane_include_root target)
  set(_root "${CMAKE_BINARY_DIR}/include/${target}")
  foreach(_rel ${ARGN})
    get_filename_component(_parent "${_root}/${_rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${_parent}")
    if(NOT EXISTS "${_root}/${_rel}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${_rel}" "${_root}/${_rel}" SYMBOLIC)
    endif()
  endforeach()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${_root}")
  else()
    target_include_directories(${target} PUBLIC "${_root}")
  endif()
endfunction()

# One library for one folder (`rel`, from the project root), linked publicly to `ARGN`; a folder
# with headers only becomes an interface library.
function(orvane_area_library target rel)
  orvane_glob_sources(_srcs "${PROJECT_SOURCE_DIR}/${rel}")
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${target} STATIC ${_srcs})
    target_link_libraries(${target} PUBLIC ${ARGN})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    if(rel MATCHES "^core/")
      orvane_speed_up(${target} core)
    else()
      orvane_speed_up(${target} qt)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
  orvane_include_root(${target} ${rel})
endfunction()

# The library that a test or benchmark folder (relative to tests/ or bench/) exercises.
function(orvane_library_for rel out)
  string(REGEX MATCH "^[^/]+" _top "${rel}")
  if(_top STREQUAL "core")
    set(_lib OrvaneCore)
  elseif(rel MATCHES "^platform/layers")
    set(_lib OrvaneLayers)
  elseif(_top STREQUAL "platform")
    set(_lib OrvanePlatform)
  else()
    string(REGEX MATCH "^app/([a-z]+)" _m "${rel}")
    set(_area "${CMAKE_MATCH_1}")
    if(NOT _area)
      set(_lib OrvaneShell)
    else()
      string(SUBSTRING "${_area}" 0 1 _first)
      string(TOUPPER "${_first}" _first)
      string(SUBSTRING "${_area}" 1 -1 _rest)
      set(_lib "Orvane${_first}${_rest}")
    endif()
  endif()
  set(${out} ${_lib} PARENT_SCOPE)
endfunction()

# Every folder below `root` that holds *_test.cpp files directly becomes one test binary,
# named after its path: tests/core/window -> orvane_core_window_tests.
function(orvane_add_test_binaries root)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS "${root}/*_test.cpp")
  set(_dirs)
  foreach(_f ${_all})
    get_filename_component(_d "${_f}" DIRECTORY)
    list(APPEND _dirs "${_d}")
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  foreach(_d ${_dirs})
    file(RELATIVE_PATH _rel "${root}" "${_d}")
    string(REPLACE "/" "_" _name "${_rel}")
    string(REGEX MATCH "^[^/]+" _top "${_rel}")
    if(ORVANE_CORE_ONLY AND NOT _top STREQUAL "core")
      continue()
    endif()
    set(_target "orvane_${_name}_tests")
    file(GLOB _srcs CONFIGURE_DEPENDS "${_d}/*.cpp" "${_d}/*.h")
    add_executable(${_target} ${_srcs})
    target_link_libraries(${_target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    orvane_library_for("${_rel}" _lib)
    target_link_libraries(${_target} PRIVATE ${_lib})
    if(NOT _top STREQUAL "core")
      target_link_libraries(${_target} PRIVATE OrvaneTestSupport)
      target_sources(${_target} PRIVATE "${root}/thread_pool_drain.cpp" "${root}/network_module_in_build.cpp")
    endif()
    # Every application area but the model analyses pictures through the vision module.
    if(_top STREQUAL "app" AND NOT _rel MATCHES "^app/model")
      target_sources(${_target} PRIVATE "${root}/vision_module_in_build.cpp")
    endif()
    target_include_directories(${_target} PRIVATE "${ORVANE_TESTS_INCLUDE_ROOT}")
    target_compile_options(${_target} PRIVATE ${ORVANE_TEST_OPTIMIZATION})
    target_compile_definitions(${_target} PRIVATE ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                  ORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(_top STREQUAL "core")
      orvane_speed_up(${_target} core_test)
    else()
      orvane_speed_up(${_target} test BATCH_SIZE ${ORVANE_TEST_UNITY_BATCH_SIZE})
    endif()
    orvane_register_test_suites(${_target} "${_top}")
  endforeach()
endfunction()

# Every folder below bench/ with .cpp files becomes one benchmark program.
function(orvane_add_bench_programs root)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS "${root}/*.cpp")
  # Folders named "peers" hold programs a benchmark starts beside ours; they are built on their own.
  list(FILTER _all EXCLUDE REGEX "/peers/")
  set(_dirs)
  foreach(_f ${_all})
    get_filename_component(_d "${_f}" DIRECTORY)
    list(APPEND _dirs "${_d}")
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  foreach(_d ${_dirs})
    file(RELATIVE_PATH _rel "${root}" "${_d}")
    string(REPLACE "/" "_" _name "${_rel}")
    string(REGEX MATCH "^[^/]+" _top "${_rel}")
    if(ORVANE_CORE_ONLY AND NOT _top STREQUAL "core")
      continue()
    endif()
    file(GLOB _srcs CONFIGURE_DEPENDS "${_d}/*.cpp")
    set(_target "orvane_bench_${_name}")
    add_executable(${_target} ${_srcs})
    target_link_libraries(${_target} PRIVATE benchmark::benchmark benchmark::benchmark_main)
    # Whole-program and real-window benchmarks use the tests' private X server.
    if(NOT _top STREQUAL "core" AND TARGET OrvaneTestSupport)
      target_link_libraries(${_target} PRIVATE OrvaneTestSupport)
    endif()
    orvane_library_for("${_rel}" _lib)
    target_link_libraries(${_target} PRIVATE ${_lib})
    # A benchmark program has a file or two: batches would save little.
    if(_top STREQUAL "core")
      orvane_speed_up(${_target} std NO_BATCH)
    else()
      orvane_speed_up(${_target} qt NO_BATCH)
    endif()
  endforeach()
endfunction()
