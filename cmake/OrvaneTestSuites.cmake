# Each test suite is one ctest test, run as one process (`--gtest_filter=Suite.*`): starting a test
# binary (its libraries, Qt, static set-up, a suite's shared fixture) costs more than most tests,
# and CI runs on two cores. A failing test still names itself in the output ("[  FAILED  ] Suite.Test").
#
# The suites below keep one process a test: they start the program or private X and sound servers
# in each test, so a test takes seconds and sharing a process would save little while it keeps
# the two cores from running the suite's tests side by side; or a test needs a process of its own.
set(ORVANE_SUITES_ONE_PROCESS_A_TEST
    AlphaTakeTest
    AppEntryTest
    AppRunTest
    BusyTakeSetupRun
    CommandLineRunTest
    EraSceneOnX
    FadeProbeOnX
    FadeProbeRun
    FlightTestRun
    HotKeyRun
    LabWindowsOnX
    LightCheckRunTest
    MenuKeysRun
    MicLevelCheckTest
    PanelsFromOutsideTest
    QuitDuringMix
    QuitHotKey
    RealPanels
    RecorderOnX
    ReducedMotion
    SecondInstance
    SoundRunTest
    StyleCardOnController
    StyleCardRandomRuns
    StyleSwitch
    TakeCountdownTest
    TakeFlowTest
    TakeLookTest
    TestServers
    TimeMachineRun
    TourRun
    UiExportsTest
)

# A suite whose name ends in "Child" is a scenario that a test of its binary runs in a child process
# of its own (on a private X server, say); alone it skips itself, so it is not registered.

# Registers the tests of test binary `target` with `label`; the list is read from the binary when
# ctest runs, so adding a test needs no new configure.
function(orvane_register_test_suites target label)
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(_list "${_dir}/${target}_suites.cmake")
  set(_include "${_dir}/${target}_include.cmake")
  string(JOIN " " _alone ${ORVANE_SUITES_ONE_PROCESS_A_TEST})
  # Instrumented builds run several times slower (as tests/support/wait_scale.h says).
  set(_scale 1)
  if(ORVANE_SANITIZE STREQUAL "address")
    set(_scale 4)
  elseif(ORVANE_SANITIZE STREQUAL "thread")
    set(_scale 8)
  endif()
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(_binary \"$<TARGET_FILE:${target}>\")
if(EXISTS \"\${_binary}\")
  if(NOT EXISTS \"${_list}\" OR NOT \"${_list}\" IS_NEWER_THAN \"\${_binary}\"
     OR NOT \"${_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
    orvane_write_suite_tests(\"\${_binary}\" \"${_dir}\" \"${label}\" \"${_list}\" \"${_alone}\" ${_scale})
  endif()
  include(\"${_list}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# Run by ctest: lists the binary's tests and writes their add_test lines into `out`. `alone` is the
# space-separated list of suites that keep one process a test; the time limits are multiplied by `scale`.
function(orvane_write_suite_tests binary workdir label out alone scale)
  execute_process(COMMAND "${binary}" --gtest_list_tests WORKING_DIRECTORY "${workdir}" TIMEOUT 60
                  OUTPUT_VARIABLE _output RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${binary} failed (${_result}):\n${_output}")
  endif()
  string(REPLACE " " ";" alone "${alone}")
  # No test name here has a ';' or a bracket.
  string(REPLACE "\n" ";" _lines "${_output}")
  string(CONCAT _all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n"
                 "(\\[  SKIPPED \\] [^\n]*\n)*$")
  math(EXPR _alone_timeout "300 * ${scale}")
  # Suites that find the program's controls over the accessibility bus, with a call of a tool for
  # each step of a walk through the tree: ctest runs them one at a time, so they do not slow each
  # other past their limits. (Each has a bus of its own: see AccessibleSession.)
  set(_accessible ControlBarFromOutsideTest WideBarFromOutsideTest WindowCloseRun TourRun PanelsFromOutsideTest
                  AccessibilityCallsRun)
  # Suites that load the machine's cores on purpose run with nothing beside them, so that no other
  # test waits on starved cores.
  set(_loading BusyTakeSetupRun)
  set(_script "")
  set(_suite "")
  set(_tests "")
  # A sentinel line ends the last suite.
  foreach(_line ${_lines} "END.")
    if(_line MATCHES "^  ")
      string(REGEX REPLACE " *#.*" "" _test "${_line}")
      string(STRIP "${_test}" _test)
      list(APPEND _tests "${_test}")
      continue()
    endif()
    if(NOT _line MATCHES "\\.( *#.*)?$")
      continue()  # gtest_main's banner
    endif()
    if(_suite)
      list(LENGTH _tests _count)
      # A value-parameterized suite is listed without its instantiation's name.
      string(REGEX REPLACE "^.*/" "" _bare "${_suite}")
      list(FIND alone "${_bare}" _at)
      set(_lock "")
      list(FIND _accessible "${_bare}" _bus)
      if(_bus GREATER -1)
        set(_lock " RESOURCE_LOCK accessibility_bus")
      endif()
      list(FIND _loading "${_bare}" _loads)
      if(_loads GREATER -1)
        string(APPEND _lock " RUN_SERIAL TRUE")
      endif()
      if(_bare MATCHES "Child$")
        # Run by its parent test only.
      elseif(_at GREATER -1)
        foreach(_test ${_tests})
          string(APPEND _script
                 "add_test([==[${_suite}.${_test}]==] \"${binary}\" [==[--gtest_filter=${_suite}.${_test}]==])\n"
                 "set_tests_properties([==[${_suite}.${_test}]==] PROPERTIES WORKING_DIRECTORY \"${workdir}\" "
                 "LABELS ${label} TIMEOUT ${_alone_timeout}${_lock} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
        endforeach()
      else()
        # A suite counts as skipped when its summary ends on skipped tests only: a failure or a
        # crash after it is never taken for a skip.
        math(EXPR _timeout "(300 + 60 * (${_count} - 1)) * ${scale}")
        string(APPEND _script
               "add_test([==[${_suite}.*]==] \"${binary}\" [==[--gtest_filter=${_suite}.*]==])\n"
               "set_tests_properties([==[${_suite}.*]==] PROPERTIES WORKING_DIRECTORY \"${workdir}\" "
               "LABELS ${label} TIMEOUT ${_timeout}${_lock} SKIP_REGULAR_EXPRESSION [==[${_all_skipped}]==])\n")
      endif()
    endif()
    string(REGEX REPLACE "\\.( *#.*)?$" "" _suite "${_line}")
    set(_tests "")
  endforeach()
  file(WRITE "${out}" "${_script}")
endfunction()
