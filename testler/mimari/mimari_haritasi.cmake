# Passes when the architecture page (MIMARI) names every source file of
# the libraries (by its name without extension, as "json/metin.*" names
# metin.cpp and metin.hpp) and every folder of the tests, examples and
# benchmarks: the map cannot drift from the tree unnoticed.
file(READ ${MIMARI} mimari)

set(eksik)
file(GLOB_RECURSE dosyalar RELATIVE ${KOK} ${KOK}/bridge/*.cpp ${KOK}/bridge/*.hpp ${KOK}/kontrol/*.cpp ${KOK}/kontrol/*.hpp)
foreach(d IN LISTS dosyalar)
  get_filename_component(ad ${d} NAME_WE)
  string(REGEX MATCH "[^A-Za-z0-9_]${ad}[.* ,/]" var "${mimari}")
  if(NOT var)
    list(APPEND eksik ${d})
  endif()
endforeach()
file(GLOB klasorler LIST_DIRECTORIES true RELATIVE ${KOK} ${KOK}/testler/* ${KOK}/ornekler/* ${KOK}/bench ${KOK}/fuzz
     ${KOK}/uyum ${KOK}/belgeler ${KOK}/scripts ${KOK}/kontrol ${KOK}/eklenti-dene ${KOK}/eklenti-dene/* ${KOK}/cmake)
foreach(k IN LISTS klasorler)
  if(NOT IS_DIRECTORY ${KOK}/${k})
    continue()
  endif()
  get_filename_component(ad ${k} NAME)
  string(FIND "${mimari}" "${ad}/" yer)
  if(yer EQUAL -1)
    list(APPEND eksik ${k}/)
  endif()
endforeach()
if(eksik)
  list(JOIN eksik "\n  " liste)
  message(FATAL_ERROR "belgeler/mimari.md does not name:\n  ${liste}")
endif()
message(STATUS "belgeler/mimari.md names every source file and folder")
