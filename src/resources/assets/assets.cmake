# Bundled assets, embedded in App under :/assets/ (the translation tables, the splash picture, the logo and the built-in skills).
set(qh_asset_files
  assets/lang/en.json
  assets/lang/hi.json
  assets/images/SplashBackground_v2.jpg
  assets/images/MeditationExerciseCover.jpg
  assets/images/logo.svg
  assets/skills/avatar-production/SKILL.md
  assets/skills/video-production/SKILL.md
  assets/skills/motion-graphics-video/SKILL.md
  assets/skills/carousel-design/SKILL.md
  assets/skills/life-operations/SKILL.md
  assets/skills/computer-use/SKILL.md
  assets/hyperframes/hyperframes.json
  assets/hyperframes/package.json
  assets/hyperframes/meta.json
  assets/blocks/library.version
  assets/blocks/library.json
  assets/social_post/cdp_runtime.mjs
  assets/social_post/routines.js)
set(qh_asset_paths "")
foreach(f ${qh_asset_files})
  list(APPEND qh_asset_paths "${CMAKE_CURRENT_LIST_DIR}/../${f}")
endforeach()
qt_add_resources(App "qh_assets" PREFIX "/" BASE "${CMAKE_CURRENT_LIST_DIR}/.." FILES ${qh_asset_paths})

# The composition projects' local GSAP, the published minified build from the npm package that
# scripts/bootstrap fetches (QH_GSAP_DIR overrides where its node_modules folder is).
if(DEFINED ENV{QH_GSAP_DIR} AND NOT "$ENV{QH_GSAP_DIR}" STREQUAL "")
  set(qh_gsap_dir_default "$ENV{QH_GSAP_DIR}")
elseif(DEFINED ENV{QUARNHOLD_CACHE} AND NOT "$ENV{QUARNHOLD_CACHE}" STREQUAL "")
  set(qh_gsap_dir_default "$ENV{QUARNHOLD_CACHE}/gsap/node_modules")
else()
  set(qh_gsap_dir_default "$ENV{HOME}/.cache/quarnhold-build/gsap/node_modules")
endif()
set(QH_GSAP_DIR "${qh_gsap_dir_default}" CACHE PATH "node_modules folder holding gsap@3.14.2")
set(qh_gsap_file "${QH_GSAP_DIR}/gsap/dist/gsap.min.js")
if(NOT EXISTS "${qh_gsap_file}")
  message(FATAL_ERROR "GSAP missing: ${qh_gsap_file}\n"
    "Run scripts/bootstrap to fetch it, or point QH_GSAP_DIR at its node_modules folder.")
endif()
set_source_files_properties("${qh_gsap_file}" PROPERTIES QT_RESOURCE_ALIAS "assets/hyperframes/gsap-3.14.2.min.js")
qt_add_resources(App "qh_gsap" PREFIX "/" FILES "${qh_gsap_file}")
