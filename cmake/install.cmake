# `cmake --install <build> --prefix <prefix>`: the programs in bin, the library and its modules in
# lib (the programs find them through $ORIGIN/../lib), the server's systemd unit, and what the
# desktop needs to list the app in its menus: the desktop entry and the icon in the hicolor theme.
# The sandbox launcher is linked statically: it has no library path to rewrite.
set_target_properties(quarnhold-sandbox PROPERTIES INSTALL_RPATH "")
install(TARGETS quarnhold quarnhold-sandbox quarnhold-local-service quarnhold-browser-worker quarnhold-server
  RUNTIME DESTINATION bin)
# The server's systemd unit, naming the program where this install puts it (the prefix is the
# one given to `cmake --install`, known only then).
install(CODE "
  set(QH_SERVER_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/quarnhold-server\")
  configure_file(\"${PROJECT_SOURCE_DIR}/server/quarnhold-server.service\" \"${CMAKE_BINARY_DIR}/quarnhold-server.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/quarnhold-server.service\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
")
install(TARGETS App LIBRARY DESTINATION lib)
foreach(module QuarnholdHttp QuarnholdMedia QuarnholdTags QuarnholdScreenMedia)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION lib)
  endif()
endforeach()
# Found on the PATH, as a packaged program is; scripts/run writes one naming its build instead.
set(QH_DESKTOP_EXEC quarnhold)
configure_file(${PROJECT_SOURCE_DIR}/native/linux/quarnhold.desktop.in ${CMAKE_BINARY_DIR}/quarnhold.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quarnhold.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/assets/images/logo.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME quarnhold.svg)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor/ DESTINATION share/icons/hicolor)
