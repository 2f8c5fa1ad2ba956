# A project that adds protokol's source tree with add_subdirectory
# (altdizin/), one build configured in turn with each choice: built, its
# conformance test run (the bench, left out of "all" with
# EXCLUDE_FROM_ALL, is built for it), installed into WORK/ev/.local, its
# bridge run from there, then uninstalled by the README's recipe, which
# leaves nothing.
#   KAYNAK  protokol's source tree
#   WORK    a scratch folder
#   CXX     the compiler
cmake_minimum_required(VERSION 3.25)  # the policies: empty list elements kept
include(${CMAKE_CURRENT_LIST_DIR}/ortak.cmake)
file(REMOVE_RECURSE ${WORK})
set(derleme ${WORK}/derleme)
set(ev ${WORK}/ev)
set(onek ${ev}/.local)
file(MAKE_DIRECTORY ${ev})

# Each choice: whether the tree is added with EXCLUDE_FROM_ALL (whose
# install rules CMake then leaves out), the project's PROTOKOL_KUR (empty:
# not given, its default there), whether the project installs the watcher
# program itself, what the install
# holds (a pattern per kind of file, relative to the prefix: every file
# matches one, each matches one), and who is the parent of the plugin the
# installed bridge runs: the installed watcher program, or the bridge (a
# forked watcher: none installed).
set(programlar "bin/rehber_eklenti,bin/rehber_kopru")
set(gozcu "libexec/protokol/gozcu-3")
foreach(durum IN ITEMS
    "ON||OFF|${programlar}|kopru"
    "ON||ON|${programlar},${gozcu}|gozcu"
    "OFF||OFF|${programlar}|kopru"
    "OFF|OFF|ON|${programlar},${gozcu}|gozcu"
    "OFF|ON|OFF|${programlar},${gozcu},bin/eklenti-dene,include/protokol/(detay/)?[a-z_]+[.]hpp,lib/libprotokol[a-z_]*[.]a,lib/cmake/protokol/protokol[A-Za-z-]*[.]cmake,lib/pkgconfig/protokol[a-z_]*[.]pc|gozcu")
  string(REPLACE "|" ";" alanlar "${durum}")
  list(GET alanlar 0 haric)
  list(GET alanlar 1 kur)
  list(GET alanlar 2 gozcuKur)
  list(GET alanlar 3 kaliplar)
  list(GET alanlar 4 ebeveyn)
  string(REPLACE "," ";" kaliplar "${kaliplar}")
  if(kur STREQUAL "")
    set(secenek -UPROTOKOL_KUR)
  else()
    set(secenek -DPROTOKOL_KUR=${kur})
  endif()
  set(secim "EXCLUDE_FROM_ALL ${haric}, PROTOKOL_KUR=${kur}, the watcher installed ${gozcuKur}")
  message(STATUS "${secim}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/altdizin -B ${derleme} -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -DPROTOKOL_KAYNAK=${KAYNAK} -DCMAKE_INSTALL_PREFIX=${onek} -DALTDIZIN_GOZCU=${gozcuKur}
    -DALTDIZIN_HARIC=${haric} ${secenek} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${derleme} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${derleme} -R "^rehber_eklenti_uygunluk$" --output-on-failure
    RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE o)
  if(NOT r EQUAL 0 OR NOT o MATCHES "100% tests passed, 0 tests failed out of 1\n")
    message(FATAL_ERROR "the conformance test of the project's plugin (status ${r}):\n${o}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${derleme} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

  file(STRINGS ${derleme}/install_manifest.txt kurulan)
  set(eslesmeyen ${kaliplar})
  foreach(dosya IN LISTS kurulan)
    file(RELATIVE_PATH goreli ${onek} ${dosya})
    set(bilinen FALSE)
    foreach(k IN LISTS kaliplar)
      if(goreli MATCHES "^${k}$")
        set(bilinen TRUE)
        list(REMOVE_ITEM eslesmeyen ${k})
      endif()
    endforeach()
    if(NOT bilinen)
      message(FATAL_ERROR "${secim}: the project installed ${goreli}, which is none of [${kaliplar}]")
    endif()
  endforeach()
  if(eslesmeyen)
    message(FATAL_ERROR "${secim}: the project installed nothing as [${eslesmeyen}]: [${kurulan}]")
  endif()

  if(NOT CMAKE_HOST_WIN32)
    if(ebeveyn STREQUAL "gozcu")
      set(beklenen ${onek}/${gozcu})
    else()
      set(beklenen ${onek}/bin/rehber_kopru)
    endif()
    ebeveyni(${onek}/bin/rehber_kopru ${onek}/bin/rehber_eklenti ${beklenen} "topla = 5")
  endif()
  kaldir(${derleme} ${ev})
endforeach()
