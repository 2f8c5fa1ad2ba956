# Runs EKLENTI_DENE with ARGS (GIRDI, if given, its standard input; SATIR,
# if given, written to GIRDI first) and passes when it exits with status 0
# and its standard output starts with the one isolation line of the run,
# whose layers, their reasons left out, match BICIM, and whose Landlock ABI
# ends it. With KATMAN, the last line of standard output (the answer) must
# match YASAKSA when the line says that layer holds, and IZINLIYSE when it
# says it does not: the report is checked against what the plugin can
# really do. SIL, if given, is removed first (what the plugin is to create).
set(girdi)
if(DEFINED GIRDI)
  if(DEFINED SATIR)
    file(WRITE ${GIRDI} "${SATIR}\n")
  endif()
  set(girdi INPUT_FILE ${GIRDI})
endif()
if(DEFINED SIL)
  file(REMOVE ${SIL})
endif()
execute_process(COMMAND ${EKLENTI_DENE} ${ARGS} ${girdi}
  RESULT_VARIABLE durum OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 120)
if(NOT durum EQUAL 0)
  message(FATAL_ERROR "expected status 0, got ${durum}:\n${cikti}${hata}")
endif()
if(NOT cikti MATCHES "^isolation: ([^\n]*)\n")
  message(FATAL_ERROR "standard output does not start with the isolation line:\n${cikti}${hata}")
endif()
set(katmanlar "${CMAKE_MATCH_1}")
if(cikti MATCHES "\nisolation: ")
  message(FATAL_ERROR "more than one isolation line:\n${cikti}")
endif()
string(REGEX REPLACE " \\([^)]*\\)" "" sade "${katmanlar}")
if(NOT sade MATCHES "^${BICIM}; (Landlock ABI [1-9][0-9]*|no Landlock)$")
  message(FATAL_ERROR "the isolation line is not of the form '${BICIM}; Landlock ABI N': ${katmanlar}")
endif()
if(DEFINED KATMAN)
  if(sade MATCHES "(^|, )${KATMAN} yes[,;]")
    set(beklenen "${YASAKSA}")
  elseif(sade MATCHES "(^|, )${KATMAN} no[,;]")
    set(beklenen "${IZINLIYSE}")
  else()
    message(FATAL_ERROR "the layer ${KATMAN} was not asked for: ${katmanlar}")
  endif()
  if(NOT cikti MATCHES "\n(${beklenen})\n$")
    message(FATAL_ERROR "expected the answer '${beklenen}' (${KATMAN} in: ${katmanlar}):\n${cikti}${hata}")
  endif()
endif()
message(STATUS "as expected, with ${katmanlar}:\n${cikti}")
