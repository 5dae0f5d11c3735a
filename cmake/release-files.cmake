# What goes beside the programs in an installation and in the release
# archives: the licence, the changelog, the third-party notices, and on Linux
# the manual pages (made from the programs' own help) and the bash completion
# of vexo-fwtool.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
if(WIN32)
  return()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/res/linux/THIRD-PARTY-NOTICES.txt DESTINATION .)

set(vexo_man_folder ${PROJECT_BINARY_DIR}/man)
set(vexo_man_pages)
foreach(page IN ITEMS vexo-fwtool:fwtool vexo-updater:updater devsim:devsim)
  string(REPLACE ":" ";" page "${page}")
  list(GET page 0 program)
  list(GET page 1 kind)
  set(template ${PROJECT_SOURCE_DIR}/res/man/${program}.1.in)
  add_custom_command(
    OUTPUT ${vexo_man_folder}/${program}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vexo_man_folder}
    COMMAND ${PROJECT_SOURCE_DIR}/res/man/make-manpage ${kind} $<TARGET_FILE:${program}>
            ${template} ${vexo_man_folder}/${program}.1 ${PROJECT_VERSION}
    DEPENDS ${program} ${template} ${PROJECT_SOURCE_DIR}/res/man/make-manpage
    COMMENT "Writing the manual page ${program}(1) from its help"
    VERBATIM)
  list(APPEND vexo_man_pages ${vexo_man_folder}/${program}.1)
endforeach()
add_custom_target(vexo_man_pages ALL DEPENDS ${vexo_man_pages})
install(FILES ${vexo_man_pages} DESTINATION share/man/man1)

install(FILES ${PROJECT_SOURCE_DIR}/res/completion/vexo-fwtool
        DESTINATION share/bash-completion/completions)
