# Runs eklenti-dene with the arguments of VAKA.arg, one a line, and compares
# its exit status, standard output and standard error with VAKA.altin, times
# in the trace and the isolation's layers masked. In VAKA.arg <EKLENTI_DENE>,
# <ORNEK> and <KUSURLU> stand for the programs (each a command, which may
# start with an emulator), <DIZIN> for this folder. VAKA.girdi, if present, is its standard input. With
# -DGUNCELLE=1 the golden file is rewritten instead.
file(STRINGS ${VAKA}.arg satirlar)
set(args)
foreach(s IN LISTS satirlar)
  string(REPLACE "<EKLENTI_DENE>" "${EKLENTI_DENE}" s "${s}")
  string(REPLACE "<ORNEK>" "${ORNEK}" s "${s}")
  string(REPLACE "<KUSURLU>" "${KUSURLU}" s "${s}")
  string(REPLACE "<DIZIN>" "${CMAKE_CURRENT_LIST_DIR}" s "${s}")
  list(APPEND args "${s}")
endforeach()
set(girdi)
if(EXISTS ${VAKA}.girdi)
  set(girdi INPUT_FILE ${VAKA}.girdi)
endif()
execute_process(COMMAND ${EKLENTI_DENE} ${args} ${girdi}
  RESULT_VARIABLE durum OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 120)
# Times and the build's own paths differ from run to run.
string(REGEX REPLACE "(^|\n) *[0-9]+\\.[0-9][0-9][0-9] (->|<-)" "\\1T.TTT \\2" hata "${hata}")
# What holds of the isolation depends on the kernel: a line of the layers in
# their order is masked, one in another form is not.
string(REGEX REPLACE "(^|\n)isolation: session [^\n]*, no-new-privs [^\n]*, ptrace [^\n]*, signals [^\n]*, bridge-signals [^\n]*, abstract-sockets [^\n]*, watcher [^\n]*, files [^\n]*, network [^\n]*; (Landlock ABI [0-9]+|no Landlock)\n"
       "\\1isolation: LAYERS\n" cikti "${cikti}")
foreach(yol KUSURLU ORNEK)
  list(GET ${yol} -1 program)  # after any emulator
  string(REPLACE "${program}" "<${yol}>" cikti "${cikti}")
  string(REPLACE "${program}" "<${yol}>" hata "${hata}")
endforeach()
set(gercek "exit ${durum}\n--- stdout\n${cikti}--- stderr\n${hata}")
if(GUNCELLE)
  file(WRITE ${VAKA}.altin "${gercek}")
  message(STATUS "rewrote ${VAKA}.altin")
  return()
endif()
file(READ ${VAKA}.altin beklenen)
if(NOT gercek STREQUAL beklenen)
  message(FATAL_ERROR "the transcript differs from ${VAKA}.altin\n--- expected\n${beklenen}\n--- got\n${gercek}")
endif()
