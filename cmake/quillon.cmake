# quillon_find([ANY_ARCH] <debian-package> <find_package|find_path|find_library|find_program|find_file> <arguments>)
# Finds what the build takes from a Debian package, as the command does with these
# arguments (REQUIRED left out: this is what requires it). When it is missing the
# configuration stops, naming the package and scripts/setup.sh, which installs every
# package the build needs, in place of the command's own message. A cross build looks
# for libraries and headers of the target's architecture, so the package named is that
# architecture's (libpng-dev:arm64), unless it is the same for every architecture
# (ANY_ARCH) or it holds the build machine's programs and files (find_program,
# find_file, the Python interpreter).
macro(quillon_find package command)
  set(_quillon_find_args ${command} ${ARGN})
  set(_quillon_find_package ${package})
  set(_quillon_find_per_arch ${CMAKE_CROSSCOMPILING})
  if(_quillon_find_package STREQUAL "ANY_ARCH")
    set(_quillon_find_per_arch FALSE)
    list(POP_FRONT _quillon_find_args _quillon_find_package)
  endif()
  list(POP_FRONT _quillon_find_args _quillon_find_command)
  list(GET _quillon_find_args 0 _quillon_find_name)
  cmake_language(CALL ${_quillon_find_command} ${_quillon_find_args})
  if(_quillon_find_command STREQUAL "find_package")
    set(_quillon_find_found ${${_quillon_find_name}_FOUND})
  else()
    set(_quillon_find_found ${${_quillon_find_name}})
  endif()
  if(NOT _quillon_find_found)
    if(_quillon_find_per_arch AND NOT _quillon_find_command MATCHES "^find_(program|file)$"
       AND NOT _quillon_find_name STREQUAL "Python3")
      set(_quillon_find_arch ${CMAKE_SYSTEM_PROCESSOR})
      if(_quillon_find_arch STREQUAL "aarch64")
        set(_quillon_find_arch arm64)
      elseif(_quillon_find_arch STREQUAL "x86_64")
        set(_quillon_find_arch amd64)
      endif()
      string(APPEND _quillon_find_package ":${_quillon_find_arch}")
    endif()
    list(JOIN _quillon_find_args " " _quillon_find_shown)
    message(FATAL_ERROR "The Debian package ${_quillon_find_package} is missing (${_quillon_find_command}("
                        "${_quillon_find_shown}) found nothing). scripts/setup.sh installs every package the "
                        "build needs: run it, then configure again.")
  endif()
endmacro()

quillon_find(libc6-dev find_package Threads)
# The packages of the C compilers that build the tests' programs for each architecture.
set(QUILLON_GCC_PACKAGE_x86_64 gcc)
set(QUILLON_GCC_PACKAGE_aarch64 gcc-aarch64-linux-gnu)

# Every folder below ROOT that has a CMakeLists.txt is a module: it adds its sources
# to its library (quillon_platform for platform/, quillon_runtime for the rest). New
# modules join without touching any shared list. A module's sources build as one
# unity file (its group), which saves parsing the shared headers once per file.
function(quillon_add_modules root)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${root}/*)
  list(SORT entries)
  foreach(dir IN LISTS entries)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      set(lib quillon_runtime)
      if(root STREQUAL "platform")
        set(lib quillon_platform)
      endif()
      get_target_property(before ${lib} SOURCES)
      add_subdirectory(${dir})
      get_target_property(after ${lib} SOURCES)
      list(REMOVE_ITEM after ${before})
      get_filename_component(module ${dir} NAME)
      set_source_files_properties(${after} PROPERTIES UNITY_GROUP ${root}_${module})
    endif()
  endforeach()
endfunction()

# quillon_compile_alone(FILE ...)
# Each module's sources, and each suite's, compile as one unity file; a file whose file-local names
# clash with those of the module's other files is compiled on its own.
function(quillon_compile_alone)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# quillon_add_test(NAME SOURCES ... LABELS ... [THREADS])
# One GoogleTest executable per module; THREADS marks suites that start threads,
# which the ThreadSanitizer build runs: the target thread_suites builds just those.
# A suite whose tests all passed but some skipped ends with QUILLON_TEST_SKIPPED
# (tests/support/test_main.cpp), which ctest reports as skipped; a failure outweighs
# a skip. (A match of GoogleTest's "[  SKIPPED ]" would outweigh a failure.)
set(QUILLON_TEST_SKIPPED 77)
if(NOT TARGET thread_suites)
  add_custom_target(thread_suites)
endif()
function(quillon_add_test name)
  cmake_parse_arguments(T "THREADS;HEADLESS_GL" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quillon_runtime quillon_test_support GTest::gtest ${T_LIBS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE ${QUILLON_TEST_CODE_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} REUSE_FROM quillon_test_pch)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under the emulator a test program cannot run itself again (its death tests' children).
    target_compile_definitions(${name} PRIVATE QUILLON_TEST_EMULATED=1)
  endif()
  set(labels ${T_LABELS})
  if(T_THREADS)
    list(APPEND labels threads)
    add_dependencies(thread_suites ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300 SKIP_RETURN_CODE ${QUILLON_TEST_SKIPPED})
  if(T_HEADLESS_GL)
    # Mesa renders headless, in software; its own threads synchronise where the thread
    # checker cannot see it, and it keeps a few blocks the leak checker reports (the
    # suppressions join the run's own checker options).
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "EGL_PLATFORM=surfaceless;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe"
      ENVIRONMENT_MODIFICATION
        "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/gl/mesa.tsan.supp;LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/gl/mesa.lsan.supp")
  endif()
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
  # Every target has seeds in the tree, and each of them runs clean.
  add_test(NAME ${name}_seeds COMMAND ${name} -runs=0 ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name})
  set_tests_properties(${name}_seeds PROPERTIES LABELS "fuzz")
endfunction()
