# Run by cmake --install (and cpack): makes the manuals again from their
# templates with the folders of the prefix they are installed under, and
# installs them into MANDIR/man1. Set by the install rule: the templates, a
# folder to make the pages in, scdoc, gzip, and the data, libexec and man
# folders (relative to the prefix, or absolute).
foreach(kind DATADIR LIBEXECDIR MANDIR)
  set(folder "${VANTOREL_MAN_${kind}}")
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  set(full_${kind} "${folder}")
endforeach()
set(VANTOREL_MAN_SHADER_DIR "${full_DATADIR}/vantorel")
set(VANTOREL_MAN_PROGRAM_DIR "${full_LIBEXECDIR}/vantorel")

set(installed_pages "")
foreach(template IN LISTS VANTOREL_MAN_TEMPLATES)
  get_filename_component(name "${template}" NAME)
  set(SOURCE "${VANTOREL_MAN_INSTALL_DIR}/${name}")
  set(PAGE "${SOURCE}")
  string(REGEX REPLACE "\\.scd$" ".gz" PAGE "${PAGE}")
  configure_file("${template}" "${SOURCE}" @ONLY)
  set(SCDOC "${VANTOREL_SCDOC}")
  set(GZIP "${VANTOREL_GZIP}")
  include("${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake")
  list(APPEND installed_pages "${PAGE}")
endforeach()
file(INSTALL ${installed_pages} DESTINATION "${full_MANDIR}/man1")
