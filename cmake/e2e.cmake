# End-to-end cases: one directory per case under tests/<subsystem>/data/cases/<name>/
# holding any of: args (shell words), stdin, stdout, stderr, status, filter (sed script
# applied to the actual and expected streams), check (bash run after the program).
# The tests are named <prefix>.e2e.<case>; the prefix defaults to the subsystem.
function(add_e2e_cases subsystem program)
  set(prefix ${subsystem})
  if(ARGC GREATER 2)
    set(prefix ${ARGV2})
  endif()
  set(data ${CMAKE_SOURCE_DIR}/tests/${subsystem}/data)
  file(GLOB case_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${data}/cases/*)
  foreach(dir ${case_dirs})
    if(IS_DIRECTORY ${dir})
      get_filename_component(name ${dir} NAME)
      add_test(NAME ${prefix}.e2e.${name}
               COMMAND bash ${CMAKE_SOURCE_DIR}/tests/run_case.sh $<TARGET_FILE:${program}> ${dir})
      set_tests_properties(${prefix}.e2e.${name} PROPERTIES
        ENVIRONMENT "BIN=${CMAKE_BINARY_DIR}/bin;DATA=${data};SRC=${CMAKE_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()

# One GoogleTest program per subsystem from every .cpp in the test directory.
function(add_unit_tests subsystem)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_executable(${subsystem}_tests ${srcs})
    target_link_libraries(${subsystem}_tests PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${subsystem}_tests TEST_PREFIX ${subsystem}. DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "DATA=${CMAKE_CURRENT_SOURCE_DIR}/data"
      ENVIRONMENT_MODIFICATION "BIN=set:${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()
