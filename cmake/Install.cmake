# cmake --install: qorhost in bin/, the runtime and the platform in lib/, the modules in
# lib/qorcg/modules/, the runtime's headers in include/qorruntime/, the package configs for
# embedders, and the docs and examples in share/doc/qorcg/. Every RPATH is relative ($ORIGIN),
# so an installed tree works wherever it is moved.
include(CMakePackageConfigHelpers)

set(QOR_INSTALL_MODULEDIR ${QOR_INSTALL_LIBDIR}/${QOR_MODULES_FROM_LIBDIR})
set(QOR_INSTALL_CMAKEDIR ${QOR_INSTALL_LIBDIR}/cmake/QorRuntime)
set(QOR_INSTALL_DOCDIR share/doc/qorcg)

file(RELATIVE_PATH qor_libdir_from_bindir /bin /${QOR_INSTALL_LIBDIR})
file(RELATIVE_PATH qor_libdir_from_moduledir /${QOR_INSTALL_MODULEDIR} /${QOR_INSTALL_LIBDIR})
string(REGEX REPLACE "/$" "" qor_libdir_from_moduledir "${qor_libdir_from_moduledir}")
set_target_properties(qorhost PROPERTIES INSTALL_RPATH "$ORIGIN/${qor_libdir_from_bindir}")
set_target_properties(qorruntime qorplatform qorprogram PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(qorcg qorcf PROPERTIES INSTALL_RPATH "$ORIGIN/${qor_libdir_from_moduledir}")

install(TARGETS qorhost RUNTIME DESTINATION bin)
install(TARGETS qorruntime qorplatform qorprogram EXPORT QorRuntimeTargets
        LIBRARY DESTINATION ${QOR_INSTALL_LIBDIR}
        INCLUDES DESTINATION include)
install(TARGETS qorcg qorcf LIBRARY DESTINATION ${QOR_INSTALL_MODULEDIR})
install(DIRECTORY runtime/include/qorruntime DESTINATION include)

# find_package(QorRuntime): QorRuntime::qorruntime (and QorRuntime::qorprogram for host-language
# programs), with QorRuntime_MODULES_DIR naming the installed modules.
install(EXPORT QorRuntimeTargets NAMESPACE QorRuntime:: DESTINATION ${QOR_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/QorRuntimeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/QorRuntimeConfig.cmake
  INSTALL_DESTINATION ${QOR_INSTALL_CMAKEDIR}
  PATH_VARS QOR_INSTALL_MODULEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/QorRuntimeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/QorRuntimeConfig.cmake
              ${CMAKE_BINARY_DIR}/install/QorRuntimeConfigVersion.cmake
        DESTINATION ${QOR_INSTALL_CMAKEDIR})

# pkg-config --cflags --libs qorruntime (qorprogram for host-language programs). The prefix is
# found from the .pc file's own folder, so a moved tree stays right.
file(RELATIVE_PATH qor_prefix_from_pcdir /${QOR_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" qor_prefix_from_pcdir "${qor_prefix_from_pcdir}")
foreach(pc qorruntime qorprogram)
  configure_file(cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${pc}.pc DESTINATION ${QOR_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(FILES README.md CONTRIBUTING.md docs/host-abi.md docs/platform.md docs/windows.md
        DESTINATION ${QOR_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${QOR_INSTALL_DOCDIR}/examples)
