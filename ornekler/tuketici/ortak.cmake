# What the install tests share. Their scratch files go in WORK.

# readme_tarifi(NAME VAR): the commands of the README's block after
# "<!-- tarif: NAME -->", read from the source tree KAYNAK.
function(readme_tarifi ad degisken)
  file(READ ${KAYNAK}/README.md readme)
  string(FIND "${readme}" "<!-- tarif: ${ad} -->\n```sh\n" bas)
  if(bas EQUAL -1)
    message(FATAL_ERROR "README.md has no recipe block \"<!-- tarif: ${ad} -->\" followed by ```sh")
  endif()
  string(SUBSTRING "${readme}" ${bas} -1 blok)
  string(REGEX MATCH "```sh\n([^`]*)```" _ "${blok}")
  set(${degisken} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# kaldir(FOLDER HOME): the README's uninstall recipe run in the build folder
# FOLDER, for an install into HOME/.local, HOME holding nothing else: it
# leaves HOME empty.
function(kaldir klasor ev)
  readme_tarifi(kaldir komutlar)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${ev} sh -ec "${komutlar}" WORKING_DIRECTORY ${klasor}
    RESULT_VARIABLE r)
  file(GLOB_RECURSE kalan LIST_DIRECTORIES true ${ev}/*)
  if(NOT r EQUAL 0 OR kalan)
    message(FATAL_ERROR "the README's uninstall recipe (status ${r}) left ${kalan}")
  endif()
  message(STATUS "uninstalled from ${klasor}: nothing left")
endfunction()

# ebeveyni(PROGRAM PLUGIN EXPECTED OUTPUT ARGS...): PROGRAM, a bridge, run
# with ARGS on a plugin that notes its parent's program, then becomes
# PLUGIN; the output matches OUTPUT and the parent is EXPECTED: under the
# watcher program that is gozcu-3, under a forked watcher the bridge's own. The watcher is not dumpable: reading its exe link takes
# CAP_SYS_PTRACE and no Landlock domain between them, so without those the
# plugin notes the program it was started as (argv[0], which the host
# gives as the path it found).
function(ebeveyni program eklenti beklenen cikti)
  set(not ${WORK}/ebeveyn.txt)
  file(REMOVE ${not})
  file(WRITE ${WORK}/ebeveyn.sh "#!/bin/sh
PATH=/usr/bin:/bin
{ readlink /proc/$PPID/exe || tr '\\0' '\\n' < /proc/$PPID/cmdline | head -n 1; } > ${not} 2>/dev/null
exec ${eklenti}
")
  file(CHMOD ${WORK}/ebeveyn.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${program} ${ARGN} ${WORK}/ebeveyn.sh OUTPUT_VARIABLE o ERROR_VARIABLE o RESULT_VARIABLE r)
  if(NOT r EQUAL 0 OR NOT o MATCHES "${cikti}")
    message(FATAL_ERROR "${program} on ${eklenti}: status ${r}, not \"${cikti}\":\n${o}")
  endif()
  file(STRINGS ${not} ebeveyn LIMIT_COUNT 1)
  file(REAL_PATH ${beklenen} beklenen)
  if(NOT ebeveyn STREQUAL beklenen)
    message(FATAL_ERROR "${program}: the plugin's parent runs \"${ebeveyn}\", not ${beklenen}")
  endif()
  message(STATUS "${program}: the plugin's parent runs ${ebeveyn}")
endfunction()
