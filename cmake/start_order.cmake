# Release builds put the code and read-only data that the start uses (exec to a few seconds after
# the first frame) side by side at the front of libApp's code and data. The kernel maps a file
# page's neighbours with it, so start-up code and data spread over the whole library brought in
# many times the pages they used.
#
# The lists (cmake/start_order.txt: functions; cmake/start_order_data.txt: read-only objects; one
# symbol a line, first use first) are remade from a release build with
#     xvfb-run -a scripts/start_order --build build/release
# after the start changes much; then relink. Names the build no longer has simply match nothing,
# and without the lists the library links as before. GNU ld keeps its own script (and its packed
# relocations): each group is inserted beside its usual section.
set(start_order_list ${PROJECT_SOURCE_DIR}/cmake/start_order.txt)
set(start_order_data_list ${PROJECT_SOURCE_DIR}/cmake/start_order_data.txt)
# One section per function and per object, in every object the library is made of (the QML
# module's generated parts too). The shared header stays as it is: the sections are made when
# code is written out, which the header holds none of. Targets made in a later directory (the
# server) call this themselves.
function(start_order_sections)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(OBJECT|SHARED|STATIC)_LIBRARY$")
      target_compile_options(${t} PRIVATE -ffunction-sections -fdata-sections)
    endif()
  endforeach()
endfunction()
get_property(start_order_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER start_order_targets INCLUDE REGEX "^App_")
start_order_sections(App qh_platform ${app_areas} ${start_order_targets})

# Appends to start_order_script a group NAME of the input sections PREFIX.<symbol> of the symbols
# listed in LIST, inserted WHERE (BEFORE or AFTER) the output section NEXT_TO.
function(start_order_group list name prefix where next_to)
  if(NOT EXISTS ${list})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  # Names that are not plain symbols (callgrind's addresses of unnamed code) are left out.
  file(STRINGS ${list} names REGEX "^[A-Za-z_][A-Za-z0-9_.$]*$")
  set(script "SECTIONS\n{\n  ${name} :\n  {\n")
  # Every object's static initialiser runs as the library loads. The compiler gives them their
  # own section prefix (.text.startup), which the names below never match; lld leaves each beside
  # its object's code, one fault and 64 KiB mapped for each of about 190 objects.
  if(prefix STREQUAL ".text")
    string(APPEND script "    *(.text.startup .text.startup.*)\n")
  endif()
  foreach(n ${names})
    string(APPEND script "    *(${prefix}.${n})\n")
    # A constructor or destructor's section is named after its base-object variant (C2, D2),
    # which profilers report under the complete-object name (C1, D1).
    if(n MATCHES "(C1[EI]|D1E)")
      string(REGEX REPLACE "C1([EI])" "C2\\1" base "${n}")
      string(REPLACE "D1E" "D2E" base "${base}")
      string(APPEND script "    *(${prefix}.${base})\n")
    endif()
  endforeach()
  string(APPEND script "  }\n}\nINSERT ${where} ${next_to};\n")
  set(start_order_script "${start_order_script}${script}" PARENT_SCOPE)
endfunction()

if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(start_order_script "")
  start_order_group(${start_order_list} .text.qh_start .text BEFORE .text)
  # After .rodata, not before: ld's script starts the read-only segment at .rodata, and data
  # placed ahead of it would share the code's executable pages.
  start_order_group(${start_order_data_list} .rodata.qh_start .rodata AFTER .rodata)
  if(start_order_script)
    set(start_order_ld ${CMAKE_CURRENT_BINARY_DIR}/start_order.ld)
    file(CONFIGURE OUTPUT ${start_order_ld} CONTENT "${start_order_script}" @ONLY)
    target_link_options(App PRIVATE -Wl,-T,${start_order_ld})
    set_property(TARGET App APPEND PROPERTY LINK_DEPENDS ${start_order_ld})
  endif()
  # GNU ld links the release library: it packs the 42,000 relative relocations (1 MiB the loader
  # reads at every start; lld 14 packs them without the version mark glibc asks of such a
  # library, which then fails to load) and gives the read-only data a segment of its own after
  # the code, where scripts/start_order can follow which objects a start reads.
  include(CheckLinkerFlag)
  block()
    # The check links a program, which otherwise takes gold.
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -fuse-ld=bfd")
    check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" QH_HAVE_BFD_RELR)
  endblock()
  if(QH_HAVE_BFD_RELR)
    target_link_options(App PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
  endif()
endif()
