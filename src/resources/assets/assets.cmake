# Bundled assets, embedded in App under :/assets/ (the translation tables, the splash picture and the built-in skills).
set(qh_asset_files
  assets/lang/en.json
  assets/lang/hi.json
  assets/images/SplashBackground_v2.jpg
  assets/skills/avatar-production/SKILL.md
  assets/skills/video-production/SKILL.md
  assets/skills/motion-graphics-video/SKILL.md
  assets/skills/carousel-design/SKILL.md
  assets/skills/life-operations/SKILL.md)
set(qh_asset_paths "")
foreach(f ${qh_asset_files})
  list(APPEND qh_asset_paths "${CMAKE_CURRENT_LIST_DIR}/../${f}")
endforeach()
qt_add_resources(App "qh_assets" PREFIX "/" BASE "${CMAKE_CURRENT_LIST_DIR}/.." FILES ${qh_asset_paths})
