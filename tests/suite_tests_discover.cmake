# Run by CTest (see suite_tests.cmake): writes the entries of one test program.

function(qh_suite_tests_write)
  cmake_parse_arguments(ARG "" "EXECUTABLE;TARGET;PREFIX;FILTER;SOURCE_DIR;OUT;SLOTS;ALL_WAITING"
    "ENVIRONMENT;ALONE;WAITING;LONG" ${ARGN})
  set(filter_arg "")
  if(ARG_FILTER)
    set(filter_arg "--gtest_filter=${ARG_FILTER}")
  endif()
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests ${filter_arg}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " listing "${listing}${errors}")
    message(FATAL_ERROR "${ARG_EXECUTABLE} --gtest_list_tests failed (${result}):\n    ${listing}")
  endif()

  # The listing: "Suite." then "  Test" lines; typed and value-parameterised names carry a
  # "  # ..." comment after them.
  string(REGEX REPLACE " +#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      else()
        list(APPEND suites "${suite}")
        set(tests_of_${suite} "")
      endif()
    elseif(suite AND line MATCHES "^  +([^ ]+)$")
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        list(APPEND tests_of_${suite} "${test}")
      endif()
    endif()
  endforeach()

  set(props "PROCESSORS ${ARG_SLOTS} ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
  string(APPEND props " ENVIRONMENT_MODIFICATION [==[QH_SOURCE_DIR=set:${ARG_SOURCE_DIR}]==]")
  set(out "")
  foreach(suite IN LISTS suites)
    if(NOT tests_of_${suite})
      continue()
    endif()
    # A parameterised suite "Prefix/Suite" is listed alone under either name.
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    list(FIND ARG_ALONE "${suite}" alone)
    list(FIND ARG_ALONE "${bare}" bare_alone)
    # Two whole apps and a server in each test, half a minute and more: an entry per test, so
    # that they spread over the run rather than one suite of minutes holding its end; started
    # first, one per lane of their own. Like a walk, such a test mostly waits on its apps (a
    # tenth to a third of a core), so it takes one slot, not a unit test's core.
    set(two_computers FALSE)
    if(suite MATCHES "(^|/)TwoComputers")
      set(two_computers TRUE)
    endif()
    # The longest of them start first, longest named first (a higher cost), so that a run on a
    # fresh clone does not end on one of them.
    set(two_computers_cost 2000)
    list(FIND ARG_LONG "${bare}" long)
    if(long GREATER -1)
      list(LENGTH ARG_LONG longs)
      math(EXPR two_computers_cost "3000 + 10 * (${longs} - ${long})")
    endif()
    if(alone GREATER -1 OR bare_alone GREATER -1 OR two_computers)
      foreach(test IN LISTS tests_of_${suite})
        set(name "${ARG_PREFIX}${suite}.${test}")
        set(test_props "${props}")
        if(two_computers)
          string(REPLACE "PROCESSORS ${ARG_SLOTS} " "PROCESSORS 1 RESOURCE_GROUPS two_computers:1 COST ${two_computers_cost} "
            test_props "${test_props}")
        endif()
        string(APPEND out
          "add_test([==[${name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.${test}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES ${test_props} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      endforeach()
      continue()
    endif()
    # Two programs may hold a suite of the same name: the later one's entry names its program.
    string(MAKE_C_IDENTIFIER "qh_suite_seen_${ARG_PREFIX}${suite}" seen)
    string(APPEND out
      "if(DEFINED ${seen})\n"
      "  set(qh_suite_name [==[${ARG_PREFIX}${suite}@${ARG_TARGET}]==])\n"
      "else()\n"
      "  set(qh_suite_name [==[${ARG_PREFIX}${suite}]==])\n"
      "endif()\n"
      "set(${seen} 1)\n"
      "add_test(\"\${qh_suite_name}\" [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    list(FIND ARG_WAITING "${suite}" waiting)
    list(FIND ARG_WAITING "${bare}" bare_waiting)
    if(ARG_ALL_WAITING OR waiting GREATER -1 OR bare_waiting GREATER -1)
      # A slot of the waiting lanes, whichever is free first; started before the unit tests, so
      # that none is left running alone at the end.
      string(REPLACE "PROCESSORS ${ARG_SLOTS} " "PROCESSORS 1 RESOURCE_GROUPS waiting:1 COST 1500 "
        waiting_props "${props}")
      string(APPEND out "set_tests_properties(\"\${qh_suite_name}\" PROPERTIES ${waiting_props})\n")
    else()
      string(APPEND out "set_tests_properties(\"\${qh_suite_name}\" PROPERTIES ${props})\n")
    endif()
  endforeach()
  file(WRITE "${ARG_OUT}" "${out}")
endfunction()
