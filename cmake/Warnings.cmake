# Warnings for the project's own targets: tarnwick_warnings(target)
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(TARNWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Subfolders of a tests/, bench/ or fuzz/ tree that hold a CMakeLists.txt.
function(tarnwick_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A GoogleTest executable registered with ctest:
#   tarnwick_test(NAME name SOURCES ... LIBS ...)
# Tests find the game-file corpus through TARNWICK_CORPUS (environment) or the
# TARNWICK_CORPUS_DIR cache setting, passed in as the same environment variable.
function(tarnwick_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnwick_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  tarnwick_warnings(${T_NAME})
  set(props "")
  if(TARNWICK_CORPUS_DIR)
    set(props PROPERTIES ENVIRONMENT "TARNWICK_CORPUS_DEFAULT=${TARNWICK_CORPUS_DIR}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 ${props})
endfunction()
