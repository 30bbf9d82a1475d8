# Seeded mutation tests of the programs' readers (tests/tools/mutate.cpp).
#
#   add_mutation_test(<name> PROGRAM <target> FIXTURES <file>...
#                     [ARGS <arg>...] [KEYWORDS <word>...] [RUNS <n>] [SANITIZED_RUNS <n>]
#                     [TIMEOUT <cpu seconds per run>] [MEMORY <MB per run>])
#
# ARGS may hold @IN@ (the mutated file; without it the input is standard input),
# @OUT@ and @DIR@. Words beginning with '.' in the fixtures are spliced in as
# keywords besides KEYWORDS. The sanitizer build runs more inputs; inputs that
# fail are kept under <build>/mutate-failures/. Each test runs MUTATION_JOBS
# programs at once and tells CTest so, which then runs fewer other tests beside it.
set(MUTATION_JOBS 4 CACHE STRING "Programs each mutation test runs at once")
add_executable(mutate ${CMAKE_SOURCE_DIR}/tests/tools/mutate.cpp)

function(add_mutation_test name)
  cmake_parse_arguments(M "" "PROGRAM;RUNS;SANITIZED_RUNS;TIMEOUT;MEMORY" "FIXTURES;ARGS;KEYWORDS"
    ${ARGN})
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
  if(M_TIMEOUT)
    list(APPEND flags --timeout ${M_TIMEOUT})
  endif()
  if(M_MEMORY)
    list(APPEND flags --mem ${M_MEMORY})
  endif()
  set(cmd $<TARGET_FILE:mutate> --name ${name} --runs ${runs} --jobs ${MUTATION_JOBS}
      --out-dir ${CMAKE_BINARY_DIR}/mutate-failures ${flags})
  foreach(f ${M_FIXTURES})
    list(APPEND cmd --fixture ${f})
  endforeach()
  foreach(k ${M_KEYWORDS})
    list(APPEND cmd --keyword ${k})
  endforeach()
  add_test(NAME ${name}.mutation COMMAND ${cmd} -- $<TARGET_FILE:${M_PROGRAM}> ${M_ARGS})
  set_tests_properties(${name}.mutation PROPERTIES LABELS mutation TIMEOUT 900
    PROCESSORS ${MUTATION_JOBS})
endfunction()

# The harness's own tests: a stand-in reader ends each run one way, and the
# harness must tell a clean end from a crash, a leak, a hang and a silent
# failure (a harness that passes everything would hide every fault).
add_executable(mutate_probe ${CMAKE_SOURCE_DIR}/tests/tools/mutate_probe.cpp)
set(probe_fixture ${CMAKE_SOURCE_DIR}/tests/tools/data/probe.txt)
# mode, then what the harness must print (its exit status is not looked at).
set(probe_cases
  "reader|: 8 runs, 0 failures. exit statuses: [01]"
  "crash|FAIL run .*(signal 11|sanitizer report).*input kept in"
  "loop|FAIL run .*CPU time limit"
  "silent|FAIL run .*status 3 without a message")
# A failed allocation: the plain build throws and the probe reports it; the
# sanitizer ends the probe with its own report, which is no failure.
if(SANITIZE)
  list(APPEND probe_cases "huge|: 8 runs, 0 failures.*8 at the memory limit"
    "leak|FAIL run .*sanitizer report.*LeakSanitizer")
else()
  list(APPEND probe_cases "huge|: 8 runs, 0 failures. exit statuses: 1:8"
    "leak|: 8 runs, 0 failures")
endif()
foreach(c ${probe_cases})
  string(FIND "${c}" "|" bar)
  string(SUBSTRING "${c}" 0 ${bar} mode)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${c}" ${bar} -1 expect)
  if(mode STREQUAL "reader")
    set(args reader - @OUT@ @DIR@)
  else()
    set(args ${mode} @IN@)
  endif()
  add_mutation_test(mutate.${mode} PROGRAM mutate_probe FIXTURES ${probe_fixture}
    ARGS ${args} RUNS 8 SANITIZED_RUNS 8 TIMEOUT 1)
  set_tests_properties(mutate.${mode}.mutation PROPERTIES PASS_REGULAR_EXPRESSION "${expect}"
    LABELS "mutation;harness")
endforeach()
# The program named by a path relative to where the harness starts.
add_test(NAME mutate.relative_program.mutation
  COMMAND mutate --name mutate.relative_program --runs 4 --jobs 2
          --out-dir ${CMAKE_BINARY_DIR}/mutate-failures --fixture ${probe_fixture}
          -- ./mutate_probe reader - @OUT@ @DIR@
  WORKING_DIRECTORY $<TARGET_FILE_DIR:mutate_probe>)
set_tests_properties(mutate.relative_program.mutation PROPERTIES
  PASS_REGULAR_EXPRESSION ": 4 runs, 0 failures" LABELS "mutation;harness")
