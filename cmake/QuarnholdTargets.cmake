# Everything the code of src/ compiles against, as one interface so that every object
# library shares one set of flags and so one precompiled header.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# The HTTP engine's header flags without its library: only the engine module (and the tests'
# fakes) link it, and the flags stay on every object so that one precompiled header serves all.
add_library(qh_httplib_header INTERFACE)
target_compile_options(qh_httplib_header INTERFACE ${HTTPLIB_CFLAGS_OTHER})
target_include_directories(qh_httplib_header INTERFACE ${HTTPLIB_INCLUDE_DIRS})
add_library(qh_deps INTERFACE)
target_link_libraries(qh_deps INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Network
  Qt6::WebSockets Qt6::DBus Qt6::Svg Qt6::Concurrent
  QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::Qml QCoro6::DBus
  nlohmann_json::nlohmann_json SQLite::SQLite3
  qt6keychain qh_httplib_header)
target_include_directories(qh_deps INTERFACE ${PROJECT_SOURCE_DIR}/src)
# The HTML parser is opened at its first use (html_utils.cpp): only its header is compiled against.
target_include_directories(qh_deps INTERFACE ${GUMBO_INCLUDE_DIRS})
# So is the crypto library (platform/crypto/crypto_library.cpp): only the tests and the local
# service link it.

# The precompiled header, built once and reused by every object library.
add_library(qh_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(qh_pch PRIVATE qh_deps)
target_precompile_headers(qh_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
set_target_properties(qh_pch PROPERTIES AUTOMOC OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang stamps the header with its build time and refuses it once the stamp and the file's
  # time differ, which is always so for a copy the compiler cache restores.
  target_compile_options(qh_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endif()

# qh_object_library(<name> DIR <folder> [DEPENDS <targets>...])
# One folder of src/ as an object library, sources found by glob.
function(qh_object_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_library(${name} OBJECT ${srcs})
  target_link_libraries(${name} PUBLIC qh_deps ${ARG_DEPENDS})
  target_precompile_headers(${name} REUSE_FROM qh_pch)
endfunction()

# qh_light_moc(<target> <sources>...)
# A program whose headers declare no meta-object class gets an empty moc file from automoc (moc
# output of its sources' own classes is included by those sources): compiled against the shared
# header it still pays the header's load, ≈1.7 s of CPU, in each of ~190 test programs.
function(qh_light_moc target)
  foreach(src ${ARGN})
    if(src MATCHES "\\.h$")
      file(STRINGS ${src} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(hits)
        return()
      endif()
    endif()
  endforeach()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# qh_test(<name> SOURCES ... ) — one test executable of a folder, run by CTest.
function(qh_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test files share most of their templates (the test framework's, JSON's, coroutines'):
  # larger batches instantiate each once for more files.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 64)
  target_link_libraries(${name} PRIVATE App qh_test_support qh_deps ${ARG_LIBS})
  # Same code model as the tests' precompiled header (tests/CMakeLists.txt).
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM qh_test_pch)
  qh_light_moc(${name} ${ARG_SOURCES})
  # A unit test keeps a core busy: it takes QH_TEST_UNIT_SLOTS of CTest's slots, more than all
  # the walk lanes and the tree checks hold (one each), and scripts/test gives CTest those plus
  # that many per core, so the slots the walks leave when they are done do not put more unit
  # tests than cores at work at once.
  # One CTest entry per suite (tests/suite_tests.cmake).
  qh_suite_tests(${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# qh_area(<name> USES <areas>... [FOLDERS <folders>...])
# The area of the calling folder as an object library qh_<name>: the sources of the folder and
# its subfolders, except subfolders that declare an area of their own. USES names the areas
# whose headers (and QML types) it may use ("platform" is the platform layers). FOLDERS names
# sibling folders (relative to this one) that belong to the same area: a screen a person meets
# on its own whose code and the area's need each other, so one library holds both. Moc runs in
# App, which gets every area's headers, so an area compiles only its .cpp files.
function(qh_area name)
  cmake_parse_arguments(ARG "" "" "USES;FOLDERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(roots ${dir})
  foreach(f ${ARG_FOLDERS})
    get_filename_component(extra ${dir}/${f} ABSOLUTE)
    list(APPEND roots ${extra})
  endforeach()
  set(srcs "")
  set(hdrs "")
  set(folders "")
  foreach(r ${roots})
    file(GLOB_RECURSE r_srcs CONFIGURE_DEPENDS ${r}/*.cpp)
    file(GLOB_RECURSE r_hdrs CONFIGURE_DEPENDS ${r}/*.h)
    file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${r}/*/CMakeLists.txt)
    foreach(n ${nested})
      get_filename_component(sub ${n} DIRECTORY)
      list(FILTER r_srcs EXCLUDE REGEX "^${sub}/")
      list(FILTER r_hdrs EXCLUDE REGEX "^${sub}/")
    endforeach()
    list(APPEND srcs ${r_srcs})
    list(APPEND hdrs ${r_hdrs})
    file(RELATIVE_PATH r_rel ${PROJECT_SOURCE_DIR}/src ${r})
    list(APPEND folders ${r_rel})
  endforeach()
  set(deps "")
  foreach(u ${ARG_USES})
    list(APPEND deps qh_${u})
  endforeach()
  if(srcs)
    add_library(qh_${name} OBJECT ${srcs})
    set_target_properties(qh_${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(qh_${name} PUBLIC qh_deps ${deps})
    target_precompile_headers(qh_${name} REUSE_FROM qh_pch)
  else()
    # Headers or views only: an interface library keeps the edges declared.
    add_library(qh_${name} INTERFACE)
    target_link_libraries(qh_${name} INTERFACE qh_deps ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY QH_AREAS ${name})
  set_property(GLOBAL APPEND PROPERTY QH_AREA_HEADERS ${hdrs})
  string(REPLACE ";" "," uses_text "${ARG_USES}")
  string(REPLACE ";" "," folders_text "${folders}")
  set_property(GLOBAL APPEND PROPERTY QH_AREA_LINES "${name}|${folders_text}||${uses_text}")
endfunction()

# Writes the areas and their declared edges for the include check.
function(qh_write_areas file)
  get_property(lines GLOBAL PROPERTY QH_AREA_LINES)
  string(REPLACE ";" "\n" text "platform|platform||\n${lines}")
  file(WRITE ${file} "${text}\n")
endfunction()
