# Runs an install recipe of the README as it is written, in a fresh copy of
# the source tree, then builds a project outside the tree against what it
# installed.
#   TARIF   the recipe's name: the README's block after "<!-- tarif: TARIF -->"
#   KAYNAK  the source tree, copied (without its build folders) to run the recipe in
#   WORK    a scratch folder: the copy, the recipe's $HOME, where it installs
#   PROJE   the outside project to build against the install
#   CALISTIR  the program of PROJE to run, with its arguments
#   CTEST   ON to run PROJE's own tests as well
#   GOZCU   how PROJE's rehber_kopru runs its plugin's watcher once the
#           install is moved: "kurulu" (the moved install's program, found
#           relative to a shared library) or "catal" (forked: a static
#           library in a program outside the prefix knows only the prefix
#           it was configured with). Empty for a recipe with no host to try;
#           else the installed eklenti-dene is tried too, moved and
#           installed with DESTDIR, each finding its own program.
#   PAYLASIMLI  ON when the recipe installs shared libraries: each named by
#           its version, eklenti-dene and each library finding them
#           relative to itself
# With GOZCU the pkg-config files are tried as well, on the moved install:
# the link order they give, and a Makefile and a Meson project built with
# them (pkg-config, make and meson are the tests' packages, scripts/kur.sh).
include(${CMAKE_CURRENT_LIST_DIR}/ortak.cmake)
readme_tarifi(${TARIF} komutlar)
if(NOT komutlar MATCHES "cmake --install ([^ \n]+)")
  message(FATAL_ERROR "recipe ${TARIF} has no \"cmake --install FOLDER\"")
endif()
set(derleme_klasoru ${CMAKE_MATCH_1})

# A fresh clone's worth of the tree: what the build reads, none of its
# build folders (the recipe's own is cleared by that), and no other run of
# a recipe in the same folder.
file(REMOVE_RECURSE ${WORK})
set(kaynak ${WORK}/kaynak)
file(GLOB girdiler LIST_DIRECTORIES true RELATIVE ${KAYNAK} ${KAYNAK}/*)
list(REMOVE_ITEM girdiler build)
foreach(g IN LISTS girdiler)
  file(COPY ${KAYNAK}/${g} DESTINATION ${kaynak} PATTERN node_modules EXCLUDE PATTERN fuzz-bulgular EXCLUDE)
endforeach()
set(ev ${WORK}/ev)
set(onek ${ev}/.local)
file(MAKE_DIRECTORY ${ev})
message(STATUS "recipe ${TARIF}:\n${komutlar}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${ev} sh -ec "${komutlar}"
  WORKING_DIRECTORY ${kaynak} RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "recipe ${TARIF} failed (${r})")
endif()

# The plugin host's watcher program, installed under the prefix, and the
# installed libraries naming no path of the build tree: they find the
# program relative to themselves and the running program, and at the
# prefix they were configured with.
file(GLOB kitapliklar ${onek}/lib*/libprotokol*)
if(NOT kitapliklar)
  message(FATAL_ERROR "recipe ${TARIF} installed no library under ${onek}/lib*")
endif()
foreach(k IN LISTS kitapliklar)
  if(IS_SYMLINK ${k})
    continue()
  endif()
  file(STRINGS ${k} adlar REGEX "build")
  foreach(a IN LISTS adlar)
    string(FIND "${a}" "${kaynak}/build" yer)
    if(NOT yer EQUAL -1)
      message(FATAL_ERROR "the installed ${k} names the build tree: ${a}")
    endif()
  endforeach()
endforeach()
# Shared: libNAME.so -> libNAME.so.MAJOR.MINOR (the SONAME) ->
# libNAME.so.VERSION, the file; the RUNPATHs relative to each file.
file(GLOB paylasimli ${onek}/lib*/libprotokol*.so*)
if(PAYLASIMLI AND NOT paylasimli)
  message(FATAL_ERROR "recipe ${TARIF} installed no shared library")
elseif(paylasimli AND NOT PAYLASIMLI)
  message(FATAL_ERROR "recipe ${TARIF} installed shared libraries: ${paylasimli}")
endif()
# dinamik(FILE FIELD VALUE): FILE's dynamic section has FIELD [VALUE].
function(dinamik dosya alan deger)
  execute_process(COMMAND readelf -d ${dosya} OUTPUT_VARIABLE d COMMAND_ERROR_IS_FATAL ANY)
  string(FIND "${d}" "${alan}: [${deger}]" yer)
  if(yer EQUAL -1)
    message(FATAL_ERROR "${dosya}: no ${alan} [${deger}] in its dynamic section:\n${d}")
  endif()
endfunction()
if(PAYLASIMLI)
  file(STRINGS ${kaynak}/CMakeLists.txt satir REGEX "^project\\(protokol VERSION")
  string(REGEX MATCH "VERSION (([0-9]+)\\.([0-9]+)\\.[0-9]+)" _ "${satir}")
  set(surum ${CMAKE_MATCH_1})
  set(soname_surumu ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
  foreach(ad IN ITEMS protokol protokol_yontemler protokol_barindirici)
    file(GLOB kisa ${onek}/lib*/lib${ad}.so)
    get_filename_component(klasor "${kisa}" DIRECTORY)
    file(READ_SYMLINK ${kisa} hedef)
    file(READ_SYMLINK ${klasor}/lib${ad}.so.${soname_surumu} dosya)
    if(NOT hedef STREQUAL "lib${ad}.so.${soname_surumu}" OR NOT dosya STREQUAL "lib${ad}.so.${surum}")
      message(FATAL_ERROR "lib${ad}.so -> ${hedef} -> ${dosya}, not lib${ad}.so.${soname_surumu} -> lib${ad}.so.${surum}")
    endif()
    dinamik(${klasor}/lib${ad}.so.${surum} "Library soname" "lib${ad}.so.${soname_surumu}")
    dinamik(${klasor}/lib${ad}.so.${surum} "Library runpath" "$ORIGIN")
  endforeach()
  file(RELATIVE_PATH goreli ${onek}/bin ${klasor})
  dinamik(${onek}/bin/eklenti-dene "Library runpath" "$ORIGIN/${goreli}")
endif()

if(NOT CMAKE_HOST_WIN32)
  set(gozcu ${onek}/libexec/protokol/gozcu-3)
  if(NOT EXISTS ${gozcu})
    message(FATAL_ERROR "recipe ${TARIF} did not install the watcher program under the prefix it configured")
  endif()
endif()

# proje_kur(FOLDER PREFIX): PROJE configured against the install at PREFIX and built.
function(proje_kur klasor kurulum)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJE} -B ${klasor} -G Ninja -DCMAKE_PREFIX_PATH=${kurulum}
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${klasor} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endfunction()
proje_kur(${WORK}/proje ${onek})
list(POP_FRONT CALISTIR program)
execute_process(COMMAND ${WORK}/proje/${program} ${CALISTIR} WORKING_DIRECTORY ${WORK}/proje COMMAND_ERROR_IS_FATAL ANY)
if(CTEST)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/proje --output-on-failure COMMAND_ERROR_IS_FATAL ANY)
endif()

if(NOT GOZCU OR CMAKE_HOST_WIN32)
  message(STATUS "recipe ${TARIF} passed")
  return()
endif()
# The install copied elsewhere and the original uninstalled by the
# README's recipe, which leaves nothing (the build tree, with its own
# watcher program, stays): the installed eklenti-dene runs its plugin under
# the copy's program; the project, configured against the copy, runs one
# as GOZCU says.
set(tasinan ${WORK}/tasinan)
execute_process(COMMAND cp -a ${onek} ${tasinan} COMMAND_ERROR_IS_FATAL ANY)
kaldir(${kaynak}/${derleme_klasoru} ${ev})
proje_kur(${WORK}/proje-tasinan ${tasinan})
set(eklenti ${WORK}/proje-tasinan/rehber_eklenti)
ebeveyni(${tasinan}/bin/eklenti-dene ${eklenti} ${tasinan}/libexec/protokol/gozcu-3 "plugin: toplayici" --yalitim-yok --)
# kopru_dene(BRIDGE PLUGIN): a bridge outside the moved prefix runs PLUGIN
# under the watcher GOZCU says.
function(kopru_dene kopru eklenti)
  if(GOZCU STREQUAL "kurulu")
    ebeveyni(${kopru} ${eklenti} ${tasinan}/libexec/protokol/gozcu-3 "topla = 5")
  else()
    ebeveyni(${kopru} ${eklenti} ${kopru} "topla = 5")
  endif()
endfunction()
kopru_dene(${WORK}/proje-tasinan/rehber_kopru ${eklenti})

# pkg-config, on the moved install: each file finds the prefix from its
# own folder. The libraries in link order, each before what it needs; what
# they need of the system (-ldl, for dladdr) in Libs when static, in
# Libs.private when shared.
foreach(arac IN ITEMS pkg-config make meson)
  find_program(yol_${arac} ${arac})
  if(NOT yol_${arac})
    message(FATAL_ERROR "no ${arac}: the tests' setup (scripts/kur.sh) installs it")
  endif()
endforeach()
file(GLOB pc ${tasinan}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pc})
# pc_sor(VAR ARGS...): pkg-config's answer.
function(pc_sor degisken)
  execute_process(COMMAND ${yol_pkg-config} ${ARGN} OUTPUT_VARIABLE o OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${degisken} "${o}" PARENT_SCOPE)
endfunction()
pc_sor(surumu --modversion protokol_barindirici)
file(STRINGS ${kaynak}/CMakeLists.txt satir REGEX "^project\\(protokol VERSION")
if(NOT satir MATCHES "VERSION ${surumu} ")
  message(FATAL_ERROR "pkg-config gives version ${surumu}, not the project's: ${satir}")
endif()
pc_sor(libs --libs protokol_barindirici)
pc_sor(statik --libs --static protokol_barindirici)
if(NOT libs MATCHES "-lprotokol_barindirici .*-lprotokol_yontemler .*-lprotokol( |$)")
  message(FATAL_ERROR "pkg-config --libs protokol_barindirici: \"${libs}\", not the host, the typed methods, then the connection")
endif()
if(PAYLASIMLI AND libs MATCHES "-ldl" OR NOT statik MATCHES "-ldl" OR NOT PAYLASIMLI AND NOT libs MATCHES "-ldl")
  message(FATAL_ERROR "pkg-config --libs protokol_barindirici: \"${libs}\", with --static \"${statik}\": "
                      "-ldl belongs in Libs for a static library, in Libs.private for a shared one")
endif()
set(make_klasoru ${WORK}/make)
file(MAKE_DIRECTORY ${make_klasoru})
execute_process(COMMAND make -s -f ${kaynak}/ornekler/tuketici/make/Makefile WORKING_DIRECTORY ${make_klasoru}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${yol_meson} setup ${WORK}/meson ${kaynak}/ornekler/tuketici/meson COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${yol_meson} compile -C ${WORK}/meson COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(klasor IN ITEMS ${make_klasoru} ${WORK}/meson)
  execute_process(COMMAND ${klasor}/tuketici OUTPUT_VARIABLE o COMMAND_ERROR_IS_FATAL ANY)
  if(NOT o MATCHES "^tuketici: 62 bytes")
    message(FATAL_ERROR "${klasor}/tuketici: ${o}")
  endif()
  kopru_dene(${klasor}/rehber_kopru ${klasor}/rehber_eklenti)
endforeach()

# Installed again with DESTDIR, the prefix itself still absent: the staged
# eklenti-dene runs its plugin under the staged program.
set(sahne ${WORK}/sahne)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${sahne} ${CMAKE_COMMAND} --install ${derleme_klasoru}
  WORKING_DIRECTORY ${kaynak} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
if(EXISTS ${onek})
  message(FATAL_ERROR "a DESTDIR install wrote to the prefix ${onek}")
endif()
ebeveyni(${sahne}${onek}/bin/eklenti-dene ${eklenti} ${sahne}${onek}/libexec/protokol/gozcu-3 "plugin: toplayici"
  --yalitim-yok --)
message(STATUS "recipe ${TARIF} passed")
