# Runs KOMUT with ARGS and passes when it exits with DURUM (any non-zero
# status when DURUM is not given), BEKLENEN appears in its standard output
# or error, and YASAK (if given) does not. GIRDI, if given, is its standard
# input.
set(girdi)
if(DEFINED GIRDI)
  set(girdi INPUT_FILE ${GIRDI})
endif()
execute_process(COMMAND ${KOMUT} ${ARGS} ${girdi} RESULT_VARIABLE durum OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 120)
set(hepsi "${cikti}${hata}")
if(DEFINED DURUM AND NOT durum EQUAL DURUM)
  message(FATAL_ERROR "expected status ${DURUM}, got ${durum}: ${hepsi}")
elseif(NOT DEFINED DURUM AND durum EQUAL 0)
  message(FATAL_ERROR "expected a failure, got status 0: ${hepsi}")
endif()
if(NOT hepsi MATCHES "${BEKLENEN}")
  message(FATAL_ERROR "expected '${BEKLENEN}' in: ${hepsi}")
endif()
if(DEFINED YASAK AND hepsi MATCHES "${YASAK}")
  message(FATAL_ERROR "'${YASAK}' must not appear in: ${hepsi}")
endif()
message(STATUS "as expected: ${hepsi}")
