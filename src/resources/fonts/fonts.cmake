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

set(qh_font_paths "")
foreach(f ${qh_font_files})
  set(path "${QH_FONT_DIR}/${f}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Font file missing: ${path}\n"
      "Run scripts/bootstrap to fetch the font packages, or point QH_FONT_DIR at their node_modules folder.")
  endif()
  get_filename_component(alias "${f}" NAME)
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "${alias}")
  list(APPEND qh_font_paths "${path}")
endforeach()

# Already compressed formats: storing them as they are keeps rcc and the compiler quick.
qt_add_resources(App "qh_fonts" PREFIX "/fonts" FILES ${qh_font_paths} OPTIONS -no-compress)
