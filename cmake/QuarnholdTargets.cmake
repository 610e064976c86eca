# Everything the code of src/ compiles against, as one interface so that every object
# library shares one set of flags and so one precompiled header.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
add_library(qh_deps INTERFACE)
target_link_libraries(qh_deps INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Network
  Qt6::WebSockets Qt6::DBus Qt6::Svg Qt6::Concurrent Qt6::Multimedia Qt6::TextToSpeech
  QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::Qml QCoro6::DBus
  nlohmann_json::nlohmann_json SQLite::SQLite3 OpenSSL::Crypto OpenSSL::SSL
  qt6keychain PkgConfig::HTTPLIB PkgConfig::GUMBO)
target_include_directories(qh_deps INTERFACE ${PROJECT_SOURCE_DIR}/src)

# The precompiled header, built once and reused by every object library.
add_library(qh_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(qh_pch PRIVATE qh_deps)
target_precompile_headers(qh_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
set_target_properties(qh_pch PROPERTIES AUTOMOC OFF)

# qh_object_library(<name> DIR <folder> [DEPENDS <targets>...])
# One folder of src/ as an object library, sources found by glob.
function(qh_object_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_library(${name} OBJECT ${srcs})
  target_link_libraries(${name} PUBLIC qh_deps ${ARG_DEPENDS})
  target_precompile_headers(${name} REUSE_FROM qh_pch)
endfunction()

# qh_test(<name> SOURCES ... ) — one test executable of a folder, run by CTest.
function(qh_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE App qh_test_support qh_deps ${ARG_LIBS})
  # Same code model as the shared header built for the library.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM qh_pch)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QH_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qh_area(<name> [DIRS <folders of src/>...] [FILES_IN <folder>] USES <areas>...)
# One area of the product as an object library qh_<name>: the sources of the folders (with
# their subfolders) and of FILES_IN's own files (without subfolders). USES names the areas
# whose headers it may include ("platform" is the platform layers). Moc runs in App, which
# gets every area's headers, so an area compiles only its .cpp files.
function(qh_area name)
  cmake_parse_arguments(ARG "" "FILES_IN" "DIRS;USES" ${ARGN})
  set(srcs "")
  set(hdrs "")
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  foreach(d ${ARG_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${src_root}/${d}/*.cpp)
    file(GLOB_RECURSE h CONFIGURE_DEPENDS ${src_root}/${d}/*.h)
    list(APPEND srcs ${s})
    list(APPEND hdrs ${h})
  endforeach()
  if(ARG_FILES_IN)
    file(GLOB s CONFIGURE_DEPENDS ${src_root}/${ARG_FILES_IN}/*.cpp)
    file(GLOB h CONFIGURE_DEPENDS ${src_root}/${ARG_FILES_IN}/*.h)
    list(APPEND srcs ${s})
    list(APPEND hdrs ${h})
  endif()
  set(deps "")
  foreach(u ${ARG_USES})
    list(APPEND deps qh_${u})
  endforeach()
  if(srcs)
    add_library(qh_${name} OBJECT ${srcs})
  else()
    # Headers only so far: an interface library keeps the edges declared.
    add_library(qh_${name} INTERFACE)
  endif()
  if(srcs)
    set_target_properties(qh_${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(qh_${name} PUBLIC qh_deps ${deps})
    target_precompile_headers(qh_${name} REUSE_FROM qh_pch)
  else()
    target_link_libraries(qh_${name} INTERFACE qh_deps ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY QH_AREAS ${name})
  set_property(GLOBAL APPEND PROPERTY QH_AREA_HEADERS ${hdrs})
  string(REPLACE ";" "," dirs_text "${ARG_DIRS}")
  string(REPLACE ";" "," uses_text "${ARG_USES}")
  set_property(GLOBAL APPEND PROPERTY QH_AREA_LINES "${name}|${dirs_text}|${ARG_FILES_IN}|${uses_text}")
endfunction()

# Writes the areas and their declared edges for the include check.
function(qh_write_areas file)
  get_property(lines GLOBAL PROPERTY QH_AREA_LINES)
  string(REPLACE ";" "\n" text "platform|platform||\n${lines}")
  file(WRITE ${file} "${text}\n")
endfunction()
