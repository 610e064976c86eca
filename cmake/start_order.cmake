# Release builds put the functions that run from exec to the first seconds after the first frame
# side by side at the front of libApp's code. The kernel maps a file page's neighbours with it,
# so start-up code spread over the whole library brought in many times the pages it ran.
# The list (cmake/start_order.txt, one symbol a line) is remade from a release build by
# scripts/start_order; names it holds that the build no longer has simply match nothing, and
# without the list the library links as before. GNU ld keeps its own script (and its packed
# relocations): the group is inserted before .text.
set(start_order_list ${PROJECT_SOURCE_DIR}/cmake/start_order.txt)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  # One section per function, in every object the library is made of (the QML module's
  # generated parts too). The shared header stays as it is: the sections are made when code
  # is written out, which the header holds none of.
  get_property(start_order_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  list(FILTER start_order_targets INCLUDE REGEX "^App_")
  foreach(t App qh_platform qh_server ${app_areas} ${start_order_targets})
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(start_order_type ${t} TYPE)
    if(start_order_type MATCHES "^(OBJECT|SHARED|STATIC)_LIBRARY$")
      target_compile_options(${t} PRIVATE -ffunction-sections)
    endif()
  endforeach()
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND EXISTS ${start_order_list})
  # Names that are not plain symbols (callgrind's addresses of unnamed code) are left out.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${start_order_list})
  file(STRINGS ${start_order_list} start_order_names REGEX "^[A-Za-z_][A-Za-z0-9_.$]*$")
  set(start_order_script "SECTIONS\n{\n  .text.qh_start :\n  {\n")
  foreach(n ${start_order_names})
    string(APPEND start_order_script "    *(.text.${n})\n")
  endforeach()
  string(APPEND start_order_script "  }\n}\nINSERT BEFORE .text;\n")
  set(start_order_ld ${CMAKE_CURRENT_BINARY_DIR}/start_order.ld)
  file(CONFIGURE OUTPUT ${start_order_ld} CONTENT "${start_order_script}" @ONLY)
  target_link_options(App PRIVATE -Wl,-T,${start_order_ld})
  set_property(TARGET App APPEND PROPERTY LINK_DEPENDS ${start_order_ld})
endif()
