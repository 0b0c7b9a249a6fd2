# cpack -G DEB builds a Debian package of the whole install: the viewer and
# its launcher, the two tools, the shader file, and the shader manager's
# header, library and CMake package.
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_CONTACT "Vantorel developers <vantorel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantorel shows ten pictures of the basic OpenGL drawing primitives, one at a time, and ships
the shader manager GlShaderMgr it is built on, with vantorel-gallery (the pictures as PNG files)
and vantorel-check (a checker for shader files of named GLSL blocks).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time libraries come from what the programs are linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
