# Common warnings and Qt defines for every target of the suite.
add_library(cv_common INTERFACE)
target_compile_options(cv_common INTERFACE -Wall -Wextra)
target_compile_definitions(cv_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

# With CV_FUZZ under clang every target of the suite is compiled with
# coverage for libFuzzer, so that the fuzz programs see the parsers they
# drive and not only their own harness; only the fuzz programs link the
# fuzzing engine itself (cv_add_fuzz).
set(CV_FUZZ_ENGINE OFF)
if(CV_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(CV_FUZZ_ENGINE ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
  else()
    message(WARNING "CV_FUZZ needs clang (CC=clang CXX=clang++); the fuzz programs become corpus replays")
  endif()
endif()
# Fuzz programs and their corpora, one "name corpus" line each, for scripts/fuzz.sh.
set(CV_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz_targets.txt)
file(WRITE ${CV_FUZZ_LIST} "")
add_custom_target(fuzz_targets)

# cv_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable per source folder, run by CTest with the
# offscreen Qt platform and a private data root. Without CV_TESTS (a build
# for the fuzz programs only) it stands as an empty target, so that what the
# folder says of the test still holds.
function(cv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CV_TESTS)
    add_custom_target(${name})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE cv_common cv_test_main ${T_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()

# cv_add_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# The source defines LLVMFuzzerTestOneInput. With CV_FUZZ (clang) it becomes a
# libFuzzer target; otherwise a replay program that feeds it every file of the
# corpus folder, run by CTest so the corpus stays a regression test. Either
# way Qt's messages are dropped (tests/common/fuzz_quiet.cpp).
function(cv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/fuzz_quiet.cpp)
  target_link_libraries(${name} PRIVATE cv_common Qt6::Core ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(fuzz_targets ${name})
  file(APPEND ${CV_FUZZ_LIST} "${name} ${F_CORPUS}\n")
  if(CV_FUZZ_ENGINE)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE cv_fuzz_replay)
    if(CV_TESTS AND F_CORPUS)
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    endif()
  endif()
endfunction()
