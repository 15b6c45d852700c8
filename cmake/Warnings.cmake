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

# A library of every .cpp under the given folders (recursively):
#   tarnwick_library(NAME tw_x TYPE STATIC|SHARED DIRS a b LIBS ...)
# Headers are included by their path from the project root ("format/MDBFile.h").
# A shared library is linked with undefined symbols refused: it must name,
# in LIBS, every library it calls, and those may only be the folders beneath
# it (scripts/check-layers.sh reads the libraries each one needs), so a call
# to a layer above fails the build.
# A library whose folders hold no source yet is an interface library, so the
# targets above it link either way.
function(tarnwick_library)
  cmake_parse_arguments(L "" "NAME;TYPE" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${L_NAME} ${L_TYPE} ${sources})
    target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
    if(L_TYPE STREQUAL "SHARED")
      tarnwick_no_undefined(${L_NAME})
    endif()
    tarnwick_warnings(${L_NAME})
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_LIBS})
  endif()
endfunction()

# A shared library or module whose every symbol must be found, at link time,
# in itself or the libraries it links.
function(tarnwick_no_undefined target)
  target_link_options(${target} PRIVATE "-Wl,--no-undefined")
endfunction()
