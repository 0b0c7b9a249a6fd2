# Run by cpack on the staged files before it packs them: strips them as
# Debian's own package builds do (dh_strip), beyond what CPACK_STRIP_FILES
# does: no .comment and .note sections in programs and libraries, and no
# debugging symbols in static archives, with their members' dates left out.
find_program(STRIP_PROGRAM NAMES strip REQUIRED)
set(sections --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.a$")
    execute_process(COMMAND "${STRIP_PROGRAM}" --strip-debug ${sections}
                            --enable-deterministic-archives "${file}"
                    RESULT_VARIABLE status)
  else()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46") # not ELF
      continue()
    endif()
    # Symbols and debugging information go too, but a shared library keeps
    # the symbols it links by.
    set(symbols --strip-all)
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
      set(symbols --strip-unneeded)
    endif()
    execute_process(COMMAND "${STRIP_PROGRAM}" ${symbols} ${sections} "${file}"
                    RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${file}")
  endif()
endforeach()
