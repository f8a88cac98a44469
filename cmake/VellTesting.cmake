include(GoogleTest)

# Whether a test may run in namespaces of its own (root, or unprivileged user namespaces).
set(VELL_TEST_NAMESPACE_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/in-own-namespace.sh)
if(NOT DEFINED VELL_TEST_OWN_NAMESPACE)
  execute_process(COMMAND ${VELL_TEST_NAMESPACE_LAUNCHER} true
                  RESULT_VARIABLE vell_namespace_result OUTPUT_QUIET ERROR_QUIET)
  if(vell_namespace_result EQUAL 0)
    set(vell_own_namespace ON)
  else()
    set(vell_own_namespace OFF)
  endif()
  set(VELL_TEST_OWN_NAMESPACE ${vell_own_namespace} CACHE BOOL
      "Run each test that uses the device service in namespaces of its own")
endif()

# vell_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [QT] [PILOT_SERVICE] [NAMED_PARAMS]
#                [TIMEOUT s])
#
# One test program per module. Every TEST runs in its own process (gtest_discover_tests),
# with its own private HOME, XDG_*, APPDATA, TMPDIR and IPC folder made by the test main.
#   QT            links the main that creates a QApplication on the offscreen platform.
#   PILOT_SERVICE the test uses the fixed port 7749 and the built pilot.exe: where the machine
#                 allows namespaces, each test runs in a network and process namespace of its
#                 own (scripts/in-own-namespace.sh) and such tests run side by side; elsewhere
#                 they take turns on one resource lock.
#   NAMED_PARAMS  the parameterized tests name their cases (a name generator): the CTest
#                 names end in those names, without the printed parameter value.
#   LABELS        e.g. threads (also run under TSan), xvfb (take turns on the one X display),
#                 nosan.
function(vell_add_gtest name)
  cmake_parse_arguments(ARG "QT;PILOT_SERVICE;NAMED_PARAMS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE vell_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE vell_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vell_warnings GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VELL_BIN_DIR=${VELL_OUTPUT_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Tests on a real display share one X server (xvfb-run): they take turns on it, since windows
  # of two programs would stack over each other and take each other's focus.
  set(locks)
  if("xvfb" IN_LIST ARG_LABELS)
    list(APPEND locks x_display)
  endif()
  if(ARG_PILOT_SERVICE)
    if(VELL_TEST_OWN_NAMESPACE)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${VELL_TEST_NAMESPACE_LAUNCHER})
    else()
      list(APPEND locks pilot_service)
    endif()
  endif()
  if(locks)
    list(APPEND props RESOURCE_LOCK "${locks}")
  endif()
  set(discovery_options)
  if(ARG_NAMED_PARAMS)
    list(APPEND discovery_options NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       ${discovery_options} PROPERTIES ${props})
endfunction()

# vell_add_benchmark(<name> SOURCES ... [LIBS ...]): always built, never part of the test command.
function(vell_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vell_test_isolation vell_warnings
                        benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()
