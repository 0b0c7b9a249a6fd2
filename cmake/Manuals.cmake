# The manuals, made from docs/man/NAME.1.scd with scdoc and installed into
# share/man/man1 compressed (gzip -9n), one for every program this build has.
#   VANTOREL_MAN_PAGES=AUTO  when scdoc is there (else skipped, with a message)
#                     =ON    required (the package build sets it)
#                     =OFF   never
set(VANTOREL_MAN_PAGES AUTO CACHE STRING "Make the manuals with scdoc: AUTO, ON or OFF")
set_property(CACHE VANTOREL_MAN_PAGES PROPERTY STRINGS AUTO ON OFF)
set(VANTOREL_MAN_PROGRAMS vantorel vantorel-gallery vantorel-check vantorel-live vantorel-lsp)

if(NOT VANTOREL_MAN_PAGES STREQUAL "OFF")
  find_program(VANTOREL_SCDOC scdoc)
  find_program(VANTOREL_GZIP gzip)
  if(NOT VANTOREL_SCDOC OR NOT VANTOREL_GZIP)
    if(VANTOREL_MAN_PAGES STREQUAL "ON")
      message(FATAL_ERROR "The manuals need scdoc and gzip (VANTOREL_MAN_PAGES=ON)")
    endif()
    message(STATUS "No scdoc or gzip here: the manuals are not made")
  else()
    # What the pages say of the installed tree.
    set(VANTOREL_MAN_SHADER_DIR "${CMAKE_INSTALL_FULL_DATADIR}/vantorel")
    set(VANTOREL_MAN_PROGRAM_DIR "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vantorel")
    set(VANTOREL_MAN_DIR "${CMAKE_BINARY_DIR}/man")
    set(pages "")
    foreach(program IN LISTS VANTOREL_MAN_PROGRAMS)
      if(NOT TARGET ${program})
        continue()
      endif()
      set(source "${VANTOREL_MAN_DIR}/${program}.1.scd")
      set(page "${VANTOREL_MAN_DIR}/${program}.1.gz")
      configure_file("${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd" "${source}" @ONLY)
      add_custom_command(OUTPUT "${page}"
                         COMMAND ${CMAKE_COMMAND} -DSCDOC=${VANTOREL_SCDOC} -DGZIP=${VANTOREL_GZIP}
                                 -DSOURCE=${source} -DPAGE=${page}
                                 -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
                         DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
                         COMMENT "Making the manual ${program}(1)")
      list(APPEND pages "${page}")
    endforeach()
    add_custom_target(vantorel_man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT vantorel)
  endif()
endif()
