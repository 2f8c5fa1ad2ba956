# What is installed, and the package that finds it; included by the top
# level once every target is made. Installed: the three libraries with
# their headers (each target's HEADERS file set), the watcher program,
# eklenti-dene, and the CMake package: protokolConfig.cmake, its version,
# the exported targets and protokol_uygunluk_testi.
include(CMakePackageConfigHelpers)

# Shared libraries: the installed programs find them relative to
# themselves ($ORIGIN), and each library its siblings, so that an install
# runs wherever it is moved. CMAKE_SKIP_INSTALL_RPATH=ON leaves that out
# (an install into the system's library folder).
get_target_property(tur protokol TYPE)
if(tur STREQUAL "SHARED_LIBRARY" AND UNIX AND NOT APPLE)
  set(kitapliga ${CMAKE_INSTALL_FULL_LIBDIR})
  file(RELATIVE_PATH goreli ${CMAKE_INSTALL_FULL_BINDIR} ${kitapliga})
  set_target_properties(protokol protokol_yontemler protokol_barindirici PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET eklenti-dene)
    set_target_properties(eklenti-dene PROPERTIES INSTALL_RPATH "$ORIGIN/${goreli}")
  endif()
  # The watcher, where it is linked dynamically (under a sanitizer), from
  # its own folder; it links none of the libraries today.
  if(TARGET protokol_gozcu AND (PROTOKOL_SANITIZER OR NOT PROTOKOL_STATIK_BAGLANIR))
    if(IS_ABSOLUTE ${protokol_gozcu_dizini})
      file(RELATIVE_PATH goreli ${protokol_gozcu_dizini} ${kitapliga})
    else()
      file(RELATIVE_PATH goreli ${CMAKE_INSTALL_PREFIX}/${protokol_gozcu_dizini} ${kitapliga})
    endif()
    set_target_properties(protokol_gozcu PROPERTIES INSTALL_RPATH "$ORIGIN/${goreli}")
  endif()
endif()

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
