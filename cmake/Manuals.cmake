# The manuals, made from docs/man/NAME.1.scd with scdoc and installed into
# share/man/man1 compressed (gzip -9n), one for every program this build has,
# naming the folders of the prefix they are installed under.
#   VANTOREL_MAN_PAGES=AUTO  when scdoc is there (else skipped, with a message)
#                     =ON    required (the package build sets it)
#                     =OFF   never
set(VANTOREL_MAN_PAGES AUTO CACHE STRING "Make the manuals with scdoc: AUTO, ON or OFF")
set_property(CACHE VANTOREL_MAN_PAGES PROPERTY STRINGS AUTO ON OFF)
set(VANTOREL_MAN_PROGRAMS vantorel vantorel-gallery vantorel-check vantorel-live)

if(NOT VANTOREL_MAN_PAGES STREQUAL "OFF")
  find_program(VANTOREL_SCDOC scdoc)
  find_program(VANTOREL_GZIP gzip)
  if(NOT VANTOREL_SCDOC OR NOT VANTOREL_GZIP)
    if(VANTOREL_MAN_PAGES STREQUAL "ON")
      message(FATAL_ERROR "The manuals need scdoc and gzip (VANTOREL_MAN_PAGES=ON)")
    endif()
    message(STATUS "No scdoc or gzip here: the manuals are not made")
  else()
    # What the pages say of the installed tree: the folders of the prefix it
    # is installed under (cmake --install --prefix, or a package build). So
    # the version is filled in now and the folders are left open in a
    # template, from which the install makes the pages again; the build's
    # own pages, made from it too, name this build's prefix.
    set(VANTOREL_MAN_DIR "${CMAKE_BINARY_DIR}/man")
    set(VANTOREL_MAN_SHADER_DIR "@VANTOREL_MAN_SHADER_DIR@")
    set(VANTOREL_MAN_PROGRAM_DIR "@VANTOREL_MAN_PROGRAM_DIR@")
    set(templates "")
    foreach(program IN LISTS VANTOREL_MAN_PROGRAMS)
      if(TARGET ${program})
        set(template "${VANTOREL_MAN_DIR}/template/${program}.1.scd")
        configure_file("${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd" "${template}" @ONLY)
        list(APPEND templates "${template}")
      endif()
    endforeach()

    set(VANTOREL_MAN_SHADER_DIR "${CMAKE_INSTALL_FULL_DATADIR}/vantorel")
    set(VANTOREL_MAN_PROGRAM_DIR "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vantorel")
    set(pages "")
    foreach(template IN LISTS templates)
      get_filename_component(program "${template}" NAME_WE)
      set(source "${VANTOREL_MAN_DIR}/${program}.1.scd")
      set(page "${VANTOREL_MAN_DIR}/${program}.1.gz")
      configure_file("${template}" "${source}" @ONLY)
      add_custom_command(OUTPUT "${page}"
                         COMMAND ${CMAKE_COMMAND} -DSCDOC=${VANTOREL_SCDOC} -DGZIP=${VANTOREL_GZIP}
                                 -DSOURCE=${source} -DPAGE=${page}
                                 -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
                         DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
                         COMMENT "Making the manual ${program}(1)")
      list(APPEND pages "${page}")
    endforeach()
    add_custom_target(vantorel_man_pages ALL DEPENDS ${pages})

    install(CODE "set(VANTOREL_MAN_TEMPLATES \"${templates}\")
set(VANTOREL_MAN_INSTALL_DIR \"${VANTOREL_MAN_DIR}/installed\")
set(VANTOREL_SCDOC \"${VANTOREL_SCDOC}\")
set(VANTOREL_GZIP \"${VANTOREL_GZIP}\")
set(VANTOREL_MAN_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(VANTOREL_MAN_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
set(VANTOREL_MAN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/InstallManPages.cmake\")"
            COMPONENT vantorel)
  endif()
endif()
