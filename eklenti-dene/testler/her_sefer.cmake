# Runs KOMUT with ARGS KEZ times and passes when every run exits with status
# DURUM (1 when not given) with BEKLENEN in its output: a check that catches
# a fault every time, not most times. GECEN instead: every run exits with 0
# (a way of writing that no check may blame, every time).
if(NOT DEFINED DURUM)
  set(DURUM 1)
endif()
foreach(n RANGE 1 ${KEZ})
  execute_process(COMMAND ${KOMUT} ${ARGS} RESULT_VARIABLE durum OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 120)
  set(hepsi "${cikti}${hata}")
  if(GECEN)
    if(NOT durum EQUAL 0)
      message(FATAL_ERROR "run ${n} of ${KEZ}: expected status 0, got ${durum}:\n${hepsi}")
    endif()
  elseif(NOT durum EQUAL DURUM OR NOT hepsi MATCHES "${BEKLENEN}")
    message(FATAL_ERROR "run ${n} of ${KEZ}: expected status ${DURUM} and '${BEKLENEN}', got ${durum}:\n${hepsi}")
  endif()
endforeach()
message(STATUS "as expected in ${KEZ} of ${KEZ} runs")
