# What is installed, and the package that finds it; included by the top
# level once every target is made. Installed: the three libraries with
# their headers (each target's HEADERS file set), the watcher program,
# eklenti-dene, the CMake package (protokolConfig.cmake, its version,
# the exported targets and protokol_uygunluk_testi) and the pkg-config files.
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

# pkg-config: protokol, protokol_yontemler and protokol_barindirici, each
# requiring the one below it, so that `pkg-config --libs
# protokol_barindirici` gives the link order, -lprotokol_barindirici
# -lprotokol_yontemler -lprotokol. What a library needs of the system
# (threads, dladdr's libdl where that is apart from the C library) is in
# Libs when it is static, in Libs.private when it is shared and carries it.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(pc_onek ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH goreli ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" goreli "${goreli}")
  set(pc_onek "\${pcfiledir}/${goreli}")
endif()
foreach(yer IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${yer}})
    set(pc_${yer} ${CMAKE_INSTALL_${yer}})
  else()
    set(pc_${yer} "\${prefix}/${CMAKE_INSTALL_${yer}}")
  endif()
endforeach()
set(pc_kitaplik ${pc_LIBDIR})
set(pc_baslik ${pc_INCLUDEDIR})
set(dl)
if(CMAKE_DL_LIBS)
  set(dl -l${CMAKE_DL_LIBS})
endif()
foreach(satir IN ITEMS
    "protokol|JSON-RPC 2.0 between a bridge and its plugins: the connection|nlohmann_json >= 3.10|${CMAKE_THREAD_LIBS_INIT}"
    "protokol_yontemler|protokol's typed methods over the connection|protokol = ${PROJECT_VERSION}|"
    "protokol_barindirici|protokol's plugin host: plugins run as child processes|protokol_yontemler = ${PROJECT_VERSION}|${dl}")
  string(REPLACE "|" ";" alanlar "${satir}")
  list(GET alanlar 0 ad)
  list(GET alanlar 1 aciklama)
  list(GET alanlar 2 gerekir)
  list(GET alanlar 3 sistem)
  set(ek)
  set(ozel)
  get_target_property(tur ${ad} TYPE)
  if(sistem AND tur STREQUAL "SHARED_LIBRARY")
    set(ozel " ${sistem}")
  elseif(sistem)
    set(ek " ${sistem}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/protokol.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${ad}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${ad}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
