# Debian packages, one per install component, made by cpack -G DEB from an
# install under /usr. scripts/build-packages.sh builds them as Debian does (a
# fresh Release build under /usr with the distribution's hardening flags and
# the manuals, then cpack):
#   vantorel            the programs, the shader file and the manuals;
#   libglshadermgr-dev  the shader manager: header, static library, CMake
#                       and pkg-config files.
# The packaged library is static, as in libgtest-dev: its C++ interface
# (standard containers as static members, a struct that grows) has no stable
# ABI yet, which a shared library in Debian would need to promise (a package
# named after its SONAME, a symbols file, a transition at every change).
# A shared build (BUILD_SHARED_LIBS=ON) packs the library in a third package
# of its own, libshadermgrMAJOR, on which the programs and the development
# files depend.
if(BUILD_SHARED_LIBS)
  message(STATUS "The Debian packages of this shared build hold the library in a package of "
                 "its own; scripts/build-packages.sh makes them with the static library")
endif()
set(VANTOREL_PACKAGE_MAINTAINER "Vantorel developers <vantorel@localhost>"
    CACHE STRING "The Maintainer of the Debian packages: NAME <ADDRESS>")
set(VANTOREL_DEV_PACKAGE libglshadermgr-dev)
set(VANTOREL_LIB_PACKAGE "libshadermgr${PROJECT_VERSION_MAJOR}")

# Every package carries the licence as a machine-readable copyright file
# and the Debian changelog, in /usr/share/doc/PACKAGE/: those are installed
# only into the packages (EXCLUDE_FROM_ALL: an install of a component by
# name, as cpack makes). A plain install gets the licence itself, in the
# project's documentation folder of its prefix (share/doc/Vantorel), which
# no package holds.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        COMPONENT licence)
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" VANTOREL_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" VANTOREL_COPYRIGHT_LINE "${VANTOREL_LICENSE}")
set(VANTOREL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" VANTOREL_LICENSE_TEXT
       "${VANTOREL_LICENSE}")
string(STRIP "${VANTOREL_LICENSE_TEXT}" VANTOREL_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" VANTOREL_LICENSE_TEXT "${VANTOREL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " VANTOREL_LICENSE_TEXT " ${VANTOREL_LICENSE_TEXT}")
set(VANTOREL_DEBIAN_DIR "${CMAKE_BINARY_DIR}/debian")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in" "${VANTOREL_DEBIAN_DIR}/copyright"
               @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${VANTOREL_DEBIAN_DIR}/changelog"
               @ONLY)
find_program(VANTOREL_GZIP gzip)
if(VANTOREL_GZIP)
  execute_process(COMMAND "${VANTOREL_GZIP}" -9n --stdout "${VANTOREL_DEBIAN_DIR}/changelog"
                  OUTPUT_FILE "${VANTOREL_DEBIAN_DIR}/changelog.gz")
  set(VANTOREL_DEBIAN_DOCS "${VANTOREL_DEBIAN_DIR}/copyright" "${VANTOREL_DEBIAN_DIR}/changelog.gz")
  install(FILES ${VANTOREL_DEBIAN_DOCS} DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vantorel"
          COMPONENT vantorel EXCLUDE_FROM_ALL)
  install(FILES ${VANTOREL_DEBIAN_DOCS}
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${VANTOREL_DEV_PACKAGE}" COMPONENT dev
          EXCLUDE_FROM_ALL)
  install(FILES ${VANTOREL_DEBIAN_DOCS}
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${VANTOREL_LIB_PACKAGE}" COMPONENT lib
          EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel")
# Each package's description has a synopsis of its own; CPack puts the
# project's summary before it unless the summary is left at CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/strip.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vantorel dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTOREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE vantorel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_VANTOREL_PACKAGE_NAME vantorel)
set(CPACK_DEBIAN_VANTOREL_PACKAGE_SECTION graphics)
# The run-time libraries come from what the programs are linked with.
set(CPACK_DEBIAN_VANTOREL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VANTOREL_DESCRIPTION
    "pictures of the basic OpenGL drawing primitives, and their tools
Vantorel shows ten pictures of the basic OpenGL drawing primitives (points,
lines, line strips and loops, triangles, fans and strips, indexed drawing,
colour per vertex and a fragment shader), one at a time in a window.

With it come vantorel-gallery, which renders the ten pictures as PNG files
and a contact sheet; vantorel-check, which lists and compiles the blocks of a
shader file of named GLSL blocks with diagnostics at its lines; and
vantorel-live, the viewer's window drawn again from the shader file every
time it is saved.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "${VANTOREL_DEV_PACKAGE}")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What the header includes and the library links.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libglew-dev, libgl-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "shader manager for OpenGL programs (development files)
GlShaderMgr keeps every GLSL shader of a program in one text file of named
blocks, and compiles and links them by name, reporting every problem with
its line in the file.

This package holds the header, the static library, and the files with which
CMake (find_package(GlShaderMgr)) and pkg-config (glshadermgr) find them.")

if(BUILD_SHARED_LIBS AND NOT WIN32)
  list(APPEND CPACK_COMPONENTS_ALL lib)
  set(CPACK_DEBIAN_LIB_PACKAGE_NAME "${VANTOREL_LIB_PACKAGE}")
  set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS ON)
  # Its shlibs file tells other packages' builds what to depend on.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON) # only the library's package has one
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
  set(CPACK_DEBIAN_LIB_DESCRIPTION
      "shader manager for OpenGL programs
GlShaderMgr keeps every GLSL shader of a program in one text file of named
blocks, and compiles and links them by name, reporting every problem with
its line in the file.

This package holds the shared library.")
  # The library the programs link is not on this system yet: dpkg-shlibdeps
  # finds it among the files staged for its package, beside the programs'
  # own (cpack runs it in that folder), and the dependency is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      "../lib${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  set(VANTOREL_LIB_DEPENDS "${VANTOREL_LIB_PACKAGE} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_VANTOREL_PACKAGE_DEPENDS "${VANTOREL_LIB_DEPENDS}")
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", ${VANTOREL_LIB_DEPENDS}")
endif()
include(CPack)
