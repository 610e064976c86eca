# CTest entries for a test program: one per test suite, not one per test. A process costs
# ≈50 ms of start-up (the loader binding the program against the app library and Qt), which
# over thousands of tests was most of the suite's CPU. The suite's own output still names each
# test, and scripts/retried_tests reads the failed ones from it.
#
# Suites named in QH_TEST_ALONE keep a process per test, named "<Suite>.<Test>": their tests
# check state that a process holds once (see the list in tests/CMakeLists.txt). So do the
# TwoComputers suites, whose tests take half a minute and more each.
#
# Suites named in QH_TEST_WAITING mostly wait on a real program or on real time: like a walk,
# each takes one slot, in lanes of their own, rather than a unit test's core.
#
# The list of suites is read from the program before each CTest run that finds it newer than
# the entries it last wrote, as gtest_discover_tests(PRE_TEST) does.
set(QH_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/suite_tests_discover.cmake)

# qh_suite_tests(<target> [PREFIX <p>] [FILTER <gtest filter>] [WAITING] [ENVIRONMENT <k=v>...])
# WAITING: every suite of these entries mostly waits (on a database server), as those named in
# QH_TEST_WAITING do.
function(qh_suite_tests target)
  cmake_parse_arguments(ARG "WAITING" "PREFIX;FILTER" "ENVIRONMENT" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}_${ARG_PREFIX}" base)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${base}_suites)
  set(tests_file ${base}_tests.cmake)
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${QH_SUITE_TESTS_SCRIPT}\")\n"
    "    include(\"${QH_SUITE_TESTS_SCRIPT}\")\n"
    "    qh_suite_tests_write(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "      TARGET [==[${target}]==]\n"
    "      PREFIX [==[${ARG_PREFIX}]==]\n"
    "      FILTER [==[${ARG_FILTER}]==]\n"
    "      ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]\n"
    "      SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==]\n"
    "      ALONE [==[${QH_TEST_ALONE}]==]\n"
    "      SLOTS [==[${QH_TEST_UNIT_SLOTS}]==]\n"
    "      WAITING [==[${QH_TEST_WAITING}]==]\n"
    "      LONG [==[${QH_TEST_LONG}]==]\n"
    "      ALL_WAITING [==[${ARG_WAITING}]==]\n"
    "      OUT [==[${tests_file}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
