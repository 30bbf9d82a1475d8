# Seeded mutation tests of the programs' readers (tests/tools/mutate.cpp).
#
#   add_mutation_test(<name> PROGRAM <target> FIXTURES <file>...
#                     [ARGS <arg>...] [KEYWORDS <word>...] [RUNS <n>] [SANITIZED_RUNS <n>])
#
# ARGS may hold @IN@ (the mutated file; without it the input is standard input),
# @OUT@ and @DIR@. Words beginning with '.' in the fixtures are spliced in as
# keywords besides KEYWORDS. The sanitizer build runs more inputs; inputs that
# fail are kept under <build>/mutate-failures/.
add_executable(mutate ${CMAKE_SOURCE_DIR}/tests/tools/mutate.cpp)

function(add_mutation_test name)
  cmake_parse_arguments(M "" "PROGRAM;RUNS;SANITIZED_RUNS" "FIXTURES;ARGS;KEYWORDS" ${ARGN})
  if(NOT M_RUNS)
    set(M_RUNS 300)
  endif()
  if(NOT M_SANITIZED_RUNS)
    set(M_SANITIZED_RUNS 2000)
  endif()
  set(runs ${M_RUNS})
  set(flags)
  if(SANITIZE)
    set(runs ${M_SANITIZED_RUNS})
    list(APPEND flags --sanitized)
  endif()
  set(cmd $<TARGET_FILE:mutate> --name ${name} --runs ${runs}
      --out-dir ${CMAKE_BINARY_DIR}/mutate-failures ${flags})
  foreach(f ${M_FIXTURES})
    list(APPEND cmd --fixture ${f})
  endforeach()
  foreach(k ${M_KEYWORDS})
    list(APPEND cmd --keyword ${k})
  endforeach()
  add_test(NAME ${name}.mutation COMMAND ${cmd} -- $<TARGET_FILE:${M_PROGRAM}> ${M_ARGS})
  set_tests_properties(${name}.mutation PROPERTIES LABELS mutation TIMEOUT 900)
endfunction()
