# Runs the conformance checks with the trace to the file IZ, against
# KUSURLU (a command) with the flaw that leaves some checks skipped: every
# check that ran, and only those, has its frames in the file, after a line
# naming it, in the order they ran.
execute_process(COMMAND ${EKLENTI_DENE} uygunluk --iz-dosyasi ${IZ} -- ${KUSURLU} --kusur sessiz
  OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 120)
file(READ ${IZ} iz)
string(REGEX MATCHALL "(PASS|FAIL|WARN) [a-z-]+" calisanlar "${cikti}")
list(LENGTH calisanlar n)
if(n LESS 2 OR NOT cikti MATCHES "SKIP ")
  message(FATAL_ERROR "expected checks run and checks skipped: ${cikti}${hata}")
endif()
set(beklenen)
foreach(c IN LISTS calisanlar)
  string(REGEX REPLACE "^[A-Z]+ " "=== check " c "${c}")
  list(APPEND beklenen "${c}")
endforeach()
# The checks' lines, in order; each followed by its handshake; nothing but
# those lines and frames.
string(REGEX MATCHALL "=== check [a-z-]+" basliklar "${iz}")
string(REGEX MATCHALL "=== check [a-z-]+\n *[0-9]+\\.[0-9][0-9][0-9] -> [^\n]*tesmir/merhaba" acilislar "${iz}")
list(LENGTH acilislar m)
string(REGEX REPLACE "(=== check [a-z-]+| *[0-9]+\\.[0-9][0-9][0-9] (->|<-) [^\n]*)\n" "" kalan "${iz}")
if(NOT basliklar STREQUAL beklenen OR NOT m EQUAL n OR NOT kalan STREQUAL "")
  message(FATAL_ERROR "the trace file does not hold each check's frames after its line:\n${iz}\n--- checks run\n${cikti}")
endif()
