find_package(Threads REQUIRED)

# Every folder below ROOT that has a CMakeLists.txt is a module: it adds its sources
# to its library (quillon_platform for platform/, quillon_runtime for the rest). New
# modules join without touching any shared list.
function(quillon_add_modules root)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${root}/*)
  list(SORT entries)
  foreach(dir IN LISTS entries)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# quillon_add_test(NAME SOURCES ... LABELS ... [THREADS])
# One GoogleTest executable per module; THREADS marks suites that start threads,
# which the ThreadSanitizer build runs.
function(quillon_add_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quillon_runtime quillon_test_support GTest::gtest ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS})
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# quillon_add_fuzz(NAME SOURCE)
function(quillon_add_fuzz name source)
  if(NOT QUILLON_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE quillon_runtime)
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZ_TARGETS ${name})
endfunction()
