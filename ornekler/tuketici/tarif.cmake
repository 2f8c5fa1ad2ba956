# Runs an install recipe of the README as it is written, from a clean build
# folder, then builds a project outside the tree against what it installed.
#   TARIF   the recipe's name: the README's block after "<!-- tarif: TARIF -->"
#   KAYNAK  the source tree, where the recipe runs
#   WORK    a scratch folder: the recipe's $HOME, where it installs
#   PROJE   the outside project to build against the install
#   CALISTIR  the program of PROJE to run, with its arguments
#   CTEST   ON to run PROJE's own tests as well
file(READ ${KAYNAK}/README.md readme)
string(FIND "${readme}" "<!-- tarif: ${TARIF} -->\n```sh\n" bas)
if(bas EQUAL -1)
  message(FATAL_ERROR "README.md has no recipe block \"<!-- tarif: ${TARIF} -->\" followed by ```sh")
endif()
string(SUBSTRING "${readme}" ${bas} -1 blok)
string(REGEX MATCH "```sh\n([^`]*)```" _ "${blok}")
set(komutlar "${CMAKE_MATCH_1}")

# The recipe's build folder is its preset's, in the source tree: cleared first.
file(REMOVE_RECURSE ${KAYNAK}/build/${TARIF} ${WORK})
file(MAKE_DIRECTORY ${WORK}/ev)
message(STATUS "recipe ${TARIF}:\n${komutlar}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/ev sh -ec "${komutlar}"
  WORKING_DIRECTORY ${KAYNAK} RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "recipe ${TARIF} failed (${r})")
endif()

# The plugin host's watcher program, installed under the prefix, and the
# installed library looking for it there: once the build tree is gone, the
# library finds it only by the path compiled into it.
if(NOT CMAKE_HOST_WIN32)
  set(gozcu ${WORK}/ev/.local/libexec/protokol/gozcu-3)
  if(NOT EXISTS ${gozcu})
    message(FATAL_ERROR "recipe ${TARIF} did not install the watcher program under the prefix it configured")
  endif()
  file(GLOB kitaplik ${WORK}/ev/.local/lib*/libprotokol_barindirici.a)
  file(STRINGS "${kitaplik}" yollar REGEX "gozcu-3$")
  list(FIND yollar "${gozcu}" yer)
  if(yer EQUAL -1)
    message(FATAL_ERROR "the installed library looks for its watcher program at ${yollar}, not at ${gozcu}")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJE} -B ${WORK}/proje -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/ev/.local
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/proje COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
list(POP_FRONT CALISTIR program)
execute_process(COMMAND ${WORK}/proje/${program} ${CALISTIR} WORKING_DIRECTORY ${WORK}/proje COMMAND_ERROR_IS_FATAL ANY)
if(CTEST)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/proje --output-on-failure COMMAND_ERROR_IS_FATAL ANY)
endif()
