# Automoc gives moc every include folder of a target and the compiler's own (the C++ library's,
# /usr/include). moc follows every #include it finds, to learn macros, and so read the whole C++
# library and every header under /usr/include behind each header: ≈70 % of its time (App's 388
# headers: 54 s of CPU, 16 s without those folders), for the same output (the moc files and
# their JSON are byte for byte the same: Qt's and the project's folders are named on their own).
# moc runs through a script that leaves the compiler's own folders out.
set(qh_moc_script ${CMAKE_BINARY_DIR}/moc_without_system_headers.sh)
set(qh_moc_cases "")
foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  string(APPEND qh_moc_cases "    \"-I${dir}\") ;;\n")
endforeach()
file(GENERATE OUTPUT ${qh_moc_script}
  CONTENT "#!/bin/sh
# Written by cmake/moc_include_dirs.cmake: moc without the compiler's own include folders.
for a do
  shift
  case $a in
${qh_moc_cases}    *) set -- \"$@\" \"$a\" ;;
  esac
done
exec \"$<TARGET_FILE:Qt6::moc>\" \"$@\"
"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every target of the tree that runs automoc, once all of them are declared.
function(qh_moc_without_system_headers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${qh_moc_script})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qh_moc_without_system_headers(${d})
  endforeach()
endfunction()
