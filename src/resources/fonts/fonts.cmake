# The application's fonts, embedded in App under :/fonts/. They come from the npm font
# packages that scripts/bootstrap fetches (QH_FONT_DIR, exported by scripts/build).
if(DEFINED ENV{QH_FONT_DIR} AND NOT "$ENV{QH_FONT_DIR}" STREQUAL "")
  set(qh_font_dir_default "$ENV{QH_FONT_DIR}")
elseif(DEFINED ENV{QUARNHOLD_CACHE} AND NOT "$ENV{QUARNHOLD_CACHE}" STREQUAL "")
  set(qh_font_dir_default "$ENV{QUARNHOLD_CACHE}/fonts/node_modules")
else()
  set(qh_font_dir_default "$ENV{HOME}/.cache/quarnhold-build/fonts/node_modules")
endif()
set(QH_FONT_DIR "${qh_font_dir_default}" CACHE PATH "node_modules folder holding the font packages")

set(qh_font_files "")
foreach(family urbanist poppins)
  foreach(weight 100 200 300 400 500 600 700 800 900)
    foreach(style normal italic)
      list(APPEND qh_font_files "@fontsource/${family}/files/${family}-latin-${weight}-${style}.woff2")
    endforeach()
  endforeach()
endforeach()
list(APPEND qh_font_files
  "@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf"
  "@fortawesome/fontawesome-free/webfonts/fa-regular-400.ttf"
  "@fortawesome/fontawesome-free/webfonts/fa-brands-400.ttf"
  "material-icons/iconfont/material-icons.woff2"
  "material-icons/iconfont/material-icons-round.woff2")

# WOFF2 files are unpacked to TrueType at build time: unpacking Brotli at each start cost a
# few hundred milliseconds before the first frame, a plain font is registered in place.
find_program(QH_WOFF2_DECOMPRESS woff2_decompress)
if(NOT QH_WOFF2_DECOMPRESS)
  message(FATAL_ERROR "woff2_decompress not found: run scripts/bootstrap (Debian package woff2).")
endif()

set(qh_font_paths "")
foreach(f ${qh_font_files})
  set(path "${QH_FONT_DIR}/${f}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Font file missing: ${path}\n"
      "Run scripts/bootstrap to fetch the font packages, or point QH_FONT_DIR at their node_modules folder.")
  endif()
  get_filename_component(name "${f}" NAME)
  if(name MATCHES "\\.woff2$")
    get_filename_component(stem "${f}" NAME_WE)
    set(packed "${CMAKE_CURRENT_BINARY_DIR}/fonts/${name}")
    set(plain "${CMAKE_CURRENT_BINARY_DIR}/fonts/${stem}.ttf")
    add_custom_command(OUTPUT "${plain}"
      COMMAND ${CMAKE_COMMAND} -E copy "${path}" "${packed}"
      COMMAND ${QH_WOFF2_DECOMPRESS} "${packed}"
      COMMAND ${CMAKE_COMMAND} -E rm -f "${packed}"
      DEPENDS "${path}" VERBATIM)
    set(path "${plain}")
    set(name "${stem}.ttf")
  endif()
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  list(APPEND qh_font_paths "${path}")
endforeach()

# Stored as they are: the fonts are then read straight from the library's memory.
qt_add_resources(App "qh_fonts" PREFIX "/fonts" FILES ${qh_font_paths} OPTIONS -no-compress)
