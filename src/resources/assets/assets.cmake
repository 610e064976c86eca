# Bundled assets, embedded in App under :/assets/ (the translation tables and the splash picture).
set(qh_asset_files
  assets/lang/en.json
  assets/lang/hi.json
  assets/images/SplashBackground_v2.jpg)
set(qh_asset_paths "")
foreach(f ${qh_asset_files})
  list(APPEND qh_asset_paths "${CMAKE_CURRENT_LIST_DIR}/../${f}")
endforeach()
qt_add_resources(App "qh_assets" PREFIX "/" BASE "${CMAKE_CURRENT_LIST_DIR}/.." FILES ${qh_asset_paths})
