# Installs the build tree BUILD into a fresh prefix, then configures, builds
# and runs the consumer project (SOURCE) against it, and builds the guide's
# project (REHBER) against it and runs its tests. KAYNAK: the source tree,
# whose every public header is installed.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/kurulum COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
set(kaynaktaki)
foreach(ic IN ITEMS eklenti_protokol yontemler barindirici)
  file(GLOB_RECURSE b RELATIVE ${KAYNAK}/bridge/${ic}/include ${KAYNAK}/bridge/${ic}/include/*)
  list(APPEND kaynaktaki ${b})
endforeach()
file(GLOB_RECURSE kurulan RELATIVE ${WORK}/kurulum/include ${WORK}/kurulum/include/*)
list(SORT kaynaktaki)
list(SORT kurulan)
if(NOT kaynaktaki STREQUAL kurulan)
  set(eksik ${kaynaktaki})
  list(REMOVE_ITEM eksik ${kurulan})
  set(fazla ${kurulan})
  list(REMOVE_ITEM fazla ${kaynaktaki})
  message(FATAL_ERROR "the installed headers are not the tree's public ones: not installed [${eksik}], "
                      "installed besides [${fazla}]: each library's HEADERS file set holds its include folder")
endif()
foreach(proje IN ITEMS ${SOURCE} ${REHBER})
  get_filename_component(ad ${proje} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${proje} -B ${WORK}/${ad} -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${WORK}/kurulum COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/${ad} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()
execute_process(COMMAND ${WORK}/tuketici/tuketici COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/rehber COMMAND_ERROR_IS_FATAL ANY)

# What is installed under detay/ is the library's inside, held by value in
# a public type: all of it in protokol::detail, and nothing else there.
file(GLOB detay ${WORK}/kurulum/include/protokol/detay/*.hpp)
foreach(d IN LISTS detay)
  file(READ ${d} metin)
  string(REGEX MATCHALL "namespace [A-Za-z_:]+ {" adlar "${metin}")
  list(REMOVE_DUPLICATES adlar)
  if(NOT adlar STREQUAL "namespace protokol::detail {")
    message(FATAL_ERROR "${d} declares ${adlar}: an installed detay/ header declares in protokol::detail alone")
  endif()
endforeach()
message(STATUS "installed package: every check passed")
