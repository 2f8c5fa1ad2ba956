# Passes when README.md shows each of the guide's programs (DOSYALAR) whole,
# byte for byte, as the body of a ```cpp block.
file(READ ${README} readme)
foreach(d IN LISTS DOSYALAR)
  file(READ ${d} metin)
  string(FIND "${readme}" "```cpp\n${metin}```\n" yer)
  if(yer EQUAL -1)
    message(FATAL_ERROR "README.md does not show ${d} as it is: copy the file into its ```cpp block")
  endif()
endforeach()
message(STATUS "README.md shows ${DOSYALAR}")
