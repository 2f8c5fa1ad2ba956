# Passes when the table of error texts (TABLO, belgeler/hatalar.md) holds
# every error text that the sources of the engine (bridge/eklenti_protokol),
# the typed layer (bridge/yontemler) and the host (bridge/barindirici) make;
# fails naming each text found there that no row holds. With -DLISTE=ON it
# prints every text it found, and where.
#
# An error text is made of the string literals of one statement (up to its
# ';', '{' or '}') that come after the statement
#   a. calls one of the functions that make an error or an error object:
#      kalici, MetinHatasi, Sar, yaziciHatasi, istisnaHatasi, satirlarla,
#      Hata, HataIle, make_shared<const Hata>, make_shared<SonucHatasi>,
#      make_shared<JSONHatasi>;
#   b. assigns to a variable that holds an error's text until the error is
#      made: neden, mesaj, onek, ne;
#   c. or that stand in the body of a function that composes an error's text
#      out of parts: Error (an error type's text), Metin and Sinir (how a
#      process or a run ended), CerceveKusuruMetni (a frame's fault),
#      satirlarla, and the typed layer's cozmeNedeni, sozle, farkNedeni,
#      eksikNedeni.
# The literals of a statement are the fixed parts of one text; what stands
# between them (a name, a number, another error's text) is left out. A row
# holds the text when one of the `code spans` of its first cell holds those
# parts in their order, whatever it writes between them (the table writes
# NAME, REASON and the like). A '?', a lone ':' or a ',' between two
# literals begins another text: each alternative is a text of its own.
# Literals of white space and punctuation alone are left out.
# Not recognised: raw string literals (R"(...)"), and texts composed in
# other variables or functions; the table holds those rows by hand.
cmake_minimum_required(VERSION 3.25)

# Bytes that stand in for ';', '[', ']' and '\' while the sources are taken
# apart, so that CMake's lists neither split nor join on them; and the one
# that parts the pieces of a text.
string(ASCII 1 NN)
string(ASCII 2 SA)
string(ASCII 3 SK)
string(ASCII 4 TB)
string(ASCII 5 AY)

macro(kodla degisken)
  string(REPLACE "\\" "${TB}" ${degisken} "${${degisken}}")
  string(REPLACE ";" "${NN}" ${degisken} "${${degisken}}")
  string(REPLACE "[" "${SA}" ${degisken} "${${degisken}}")
  string(REPLACE "]" "${SK}" ${degisken} "${${degisken}}")
endmacro()

# A text as it is shown: its pieces joined by "...".
function(goster metin sonuc)
  string(REPLACE "${AY}" "..." m "${metin}")
  string(REPLACE "${NN}" ";" m "${m}")
  string(REPLACE "${SA}" "[" m "${m}")
  string(REPLACE "${SK}" "]" m "${m}")
  string(REPLACE "${TB}" "\\" m "${m}")
  set(${sonuc} "${m}" PARENT_SCOPE)
endfunction()

set(cagri "(^|[^A-Za-z0-9_])(kalici|MetinHatasi|Sar|yaziciHatasi|istisnaHatasi|satirlarla|Hata|HataIle)[ \t\n]*\\(|make_shared<(const )?(Hata|SonucHatasi|JSONHatasi)>")
set(degiskenler "(^|[^A-Za-z0-9_.>])(neden|mesaj|onek|ne)[ \t\n]*[+]?=([^=]|$)")
set(govdeler "(^|[^A-Za-z0-9_])(Error|Metin|Sinir|CerceveKusuruMetni|satirlarla|cozmeNedeni|sozle|farkNedeni|eksikNedeni)[ \t\n]*\\([^()]*\\)[^()${NN}{}=]*$")

# The tokens of C++ text, in order: string and character literals,
# comments, preprocessor lines, braces, statement ends, other code.
set(dizgi "\"([^\"${TB}\n]|${TB}.)*\"")
set(harf "'([^'${TB}\n]|${TB}.)*'")
set(jeton "${dizgi}|${harf}|//[^\n]*|/[*]([^*]|[*]+[^*/])*[*]+/|#[^\n]*|[{}${NN}]|[^\"'/{}#${NN}]+|.")

# The statement's error texts, kept at its end.
macro(bitir)
  if(NOT simdiki STREQUAL "")
    list(APPEND metinler "${simdiki}")
  endif()
  foreach(m IN LISTS metinler)
    list(APPEND bulunan "${m}")
    string(MD5 anahtar "${m}")
    if(NOT DEFINED nerede_${anahtar})  # the first file that makes it
      set(nerede_${anahtar} "${goreli}")
    endif()
  endforeach()
  set(kodu "")
  set(ara "")
  set(simdiki "")
  set(metinler "")
  set(onceki FALSE)
endmacro()

set(bulunan "")
file(GLOB_RECURSE kaynaklar RELATIVE ${KOK}
     ${KOK}/bridge/eklenti_protokol/*.cpp ${KOK}/bridge/eklenti_protokol/*.hpp
     ${KOK}/bridge/yontemler/*.cpp ${KOK}/bridge/yontemler/*.hpp
     ${KOK}/bridge/barindirici/*.cpp ${KOK}/bridge/barindirici/*.hpp)
list(SORT kaynaklar)
foreach(goreli IN LISTS kaynaklar)
  file(READ ${KOK}/${goreli} k)
  kodla(k)
  # Raw strings hold no error text here; taken out, their quotes mislead no one.
  string(REGEX REPLACE "R\"\\(([^)]|\\)[^\"])*\\)\"" "R\"\"" k "${k}")
  string(REGEX MATCHALL "${jeton}" jetonlar "${k}")
  set(derinlik 0)
  set(govde -1)  # the depth of a composing function's body; -1 outside one
  bitir()
  foreach(j IN LISTS jetonlar)
    if(j MATCHES "^\"" AND (govde GREATER_EQUAL 0 OR kodu MATCHES "${cagri}" OR kodu MATCHES "${degiskenler}"))
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" p "${j}")
      string(REPLACE "${TB}\"" "\"" p "${p}")
      string(REPLACE "${TB}${TB}" "${TB}" p "${p}")
      if(onceki AND NOT simdiki STREQUAL "" AND ara MATCHES "[?,]|(^|[^:]):([^:]|$)")
        list(APPEND metinler "${simdiki}")
        set(simdiki "")
      endif()
      if(p MATCHES "[A-Za-z0-9]")
        if(simdiki STREQUAL "")
          set(simdiki "${p}")
        else()
          set(simdiki "${simdiki}${AY}${p}")
        endif()
      endif()
      set(onceki TRUE)
      set(ara "")
    elseif(j MATCHES "^(//|/[*]|')")
      # a comment or a character literal
    elseif(j MATCHES "^#")
      bitir()
    elseif(j STREQUAL "{")
      set(baslik "${kodu}")
      bitir()
      if(govde LESS 0 AND baslik MATCHES "${govdeler}")
        set(govde ${derinlik})
      endif()
      math(EXPR derinlik "${derinlik} + 1")
    elseif(j STREQUAL "}")
      bitir()
      math(EXPR derinlik "${derinlik} - 1")
      if(derinlik EQUAL govde)
        set(govde -1)
      endif()
    elseif(j STREQUAL "${NN}")
      bitir()
    else()
      string(APPEND kodu "${j}")
      string(APPEND ara "${j}")
    endif()
  endforeach()
  bitir()
endforeach()
list(REMOVE_DUPLICATES bulunan)
list(LENGTH bulunan adet)
if(adet LESS 50)
  message(FATAL_ERROR "only ${adet} error texts found in the sources: the extraction no longer sees how errors are made")
endif()

# The code spans of each row's first cell.
file(READ ${TABLO} tablo)
kodla(tablo)
string(REGEX MATCHALL "[^\n]+" satirlar "${tablo}")
set(adaylar "")
foreach(s IN LISTS satirlar)
  if(s MATCHES "^\\|([^|]*)\\|")
    string(REGEX MATCHALL "`[^`]+`" kodlar "${CMAKE_MATCH_1}")
    foreach(k IN LISTS kodlar)
      string(REGEX REPLACE "^`(.*)`$" "\\1" k "${k}")
      list(APPEND adaylar "${k}")
    endforeach()
  endif()
endforeach()

set(eksik "")
foreach(m IN LISTS bulunan)
  string(REPLACE "${AY}" ";" parcalar "${m}")
  set(var FALSE)
  foreach(a IN LISTS adaylar)
    set(kalan "${a}")
    set(hepsi TRUE)
    foreach(p IN LISTS parcalar)
      string(FIND "${kalan}" "${p}" yer)
      if(yer EQUAL -1)
        set(hepsi FALSE)
        break()
      endif()
      string(LENGTH "${p}" n)
      math(EXPR yer "${yer} + ${n}")
      string(SUBSTRING "${kalan}" ${yer} -1 kalan)
    endforeach()
    if(hepsi)
      set(var TRUE)
      break()
    endif()
  endforeach()
  string(MD5 anahtar "${m}")
  if(LISTE)
    goster("${m}" g)
    message(STATUS "${nerede_${anahtar}}: \"${g}\"")
  endif()
  if(NOT var)
    list(APPEND eksik "\"${m}\" (${nerede_${anahtar}})")
  endif()
endforeach()
if(eksik)
  list(JOIN eksik "\n  " liste)
  goster("${liste}" liste)
  message(FATAL_ERROR "belgeler/hatalar.md has no row for these error texts:\n  ${liste}\n"
                      "Add a row whose first cell holds the text in a code span (parts that vary in capitals), "
                      "with its meaning and what to do.")
endif()
message(STATUS "belgeler/hatalar.md lists every one of the ${adet} error texts the sources make")
