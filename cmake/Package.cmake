# The Debian package (cpack -G DEB from the release build; scripts/package does both). It installs
# the tree of cmake/Install.cmake under /usr. Its dependencies are what dpkg-shlibdeps derives
# from the binaries, plus what the code runs or opens by name rather than links: Ghostscript for
# PostScript conversion and the fonts for the standard PostScript faces and the fallback face.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorcg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QorCG")
set(CPACK_PACKAGE_CONTACT "QorCG developers <qorcg@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Quartz-2D-style graphics for a REALbasic-style host language, and the qorhost command")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, fonts-urw-base35, fonts-dejavu-core")
include(CPack)
