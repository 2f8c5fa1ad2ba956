# What is installed, and the package that finds it; included by the top
# level once every target is made. Installed: the three libraries with
# their headers (each target's HEADERS file set), the watcher program,
# eklenti-dene, and the CMake package: protokolConfig.cmake, its version,
# the exported targets and protokol_uygunluk_testi.
include(CMakePackageConfigHelpers)

install(TARGETS protokol protokol_yontemler protokol_barindirici EXPORT protokolTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET protokol_gozcu)
  install(TARGETS protokol_gozcu RUNTIME DESTINATION ${protokol_gozcu_dizini})
endif()
if(TARGET eklenti-dene)
  install(TARGETS eklenti-dene EXPORT protokolTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(paket_dizini ${CMAKE_INSTALL_LIBDIR}/cmake/protokol)
install(EXPORT protokolTargets NAMESPACE protokol:: DESTINATION ${paket_dizini})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/protokolConfig.cmake.in
  ${PROJECT_BINARY_DIR}/protokolConfig.cmake
  INSTALL_DESTINATION ${paket_dizini})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/protokolConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/protokolConfig.cmake ${PROJECT_BINARY_DIR}/protokolConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/protokolUygunluk.cmake
  DESTINATION ${paket_dizini})
