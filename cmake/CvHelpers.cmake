# Common warnings and Qt defines for every target of the suite.
add_library(cv_common INTERFACE)
target_compile_options(cv_common INTERFACE -Wall -Wextra)
target_compile_definitions(cv_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

# cv_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable per source folder, run by CTest with the
# offscreen Qt platform and a private data root.
function(cv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE cv_common cv_test_main ${T_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CV_SOURCE_DIR=${CMAKE_SOURCE_DIR};CV_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endfunction()

# cv_add_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# The source defines LLVMFuzzerTestOneInput. With CV_FUZZ (clang) it becomes a
# libFuzzer target; otherwise a replay program that feeds it every file of the
# corpus folder, run by CTest so the corpus stays a regression test.
function(cv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE cv_common ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(CV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE cv_fuzz_replay)
    if(CV_TESTS AND F_CORPUS)
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    endif()
  endif()
endfunction()
