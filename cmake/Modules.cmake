# cf_module(<target> [RECURSE] [DEPS targets...] [QT components...])
#
# A module is one folder: its *.cpp/*.h form a static library named <target>; with
# RECURSE the sources of every subfolder but tests/, tools/ and scripts/ belong to it
# too. The files of its tests/ subfolder form the test executable <target>_tests.

# The warnings every target of ours compiles with. A batch includes its sources as headers,
# so GCC's warning about file-local types inside types of a header would fire on every
# class or coroutine frame that uses one: it is off.
function(cf_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wno-missing-field-initializers -Wno-subobject-linkage -Werror=return-type)
endfunction()

function(cf_module target)
  cmake_parse_arguments(M "RECURSE" "LABEL" "DEPS;QT;TEST_DEPS" ${ARGN})
  if(M_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "(^|/)(tests|tools|scripts)/")
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  else()
    file(GLOB sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set(qt_libs Qt6::Core)
  foreach(component IN LISTS M_QT)
    list(APPEND qt_libs Qt6::${component})
  endforeach()
  target_link_libraries(${target} PUBLIC ${qt_libs} ${M_DEPS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  cf_warnings(${target})
  # The test main makes the application object the module's Qt components allow.
  set(app_kind core)
  if("Widgets" IN_LIST M_QT)
    set(app_kind widgets)
  elseif("Gui" IN_LIST M_QT)
    set(app_kind gui)
  endif()
  cf_module_tests(${target} "${M_TEST_DEPS}" "${M_LABEL}" ${app_kind})
endfunction()

# testing/base/source_paths.h for `target`: the folders as functions in a generated file that is
# compiled on its own, outside the batches.
function(cf_source_paths target data_dir)
  set(paths_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_source_paths.cpp)
  file(CONFIGURE OUTPUT ${paths_file} @ONLY CONTENT [=[
#include "testing/base/source_paths.h"

QString testing_support::sourceDir() { return QStringLiteral("@CMAKE_SOURCE_DIR@"); }
QString testing_support::testDataDir() { return QStringLiteral("@data_dir@"); }
]=])
  target_sources(${target} PRIVATE ${paths_file})
  set_source_files_properties(${paths_file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Test executable of a module: tests/*.cpp plus the shared main, which creates a
# QCoreApplication, QGuiApplication or QApplication as `app_kind` (core, gui, widgets) says.
function(cf_module_tests target extra_deps label app_kind)
  if(NOT CF_BUILD_TESTS)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${target}_tests ${test_sources} ${CMAKE_SOURCE_DIR}/testing/base/test_main.cpp)
  target_link_libraries(${target}_tests PRIVATE ${target} ${extra_deps} cf_testing)
  string(TOUPPER ${app_kind} kind)
  target_compile_definitions(${target}_tests PRIVATE CF_TEST_APP_${kind})
  cf_source_paths(${target}_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  # Readable failure output for Qt values in every test file.
  target_compile_options(${target}_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/testing/base/qt_printers.h)
  cf_warnings(${target}_tests)
  # Test code measures no speed: unoptimised it compiles in a quarter less time than at -O2
  # (half for the engine's tests), while the modules it calls keep their optimisation.
  target_compile_options(${target}_tests PRIVATE -O0)
  # Test files share heavy headers (gtest, Qt, the module's): twice the batch, a quarter
  # less CPU time for a test executable.
  set_target_properties(${target}_tests PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  if(NOT label)
    set(label unit)
  endif()
  add_test(NAME ${target}_tests COMMAND ${target}_tests)
  set_tests_properties(${target}_tests PROPERTIES LABELS ${label}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# The compile definition `define`="soname of `library`" on `target`: the name by which the
# system's loader finds a library that the program maps on first use instead of linking it
# (support/shared_library.h).
function(cf_soname target define library)
  execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${dump}")
  set(name ${CMAKE_MATCH_1})
  if(NOT name)
    get_filename_component(name ${library} NAME)
  endif()
  target_compile_definitions(${target} PRIVATE ${define}="${name}")
endfunction()

# cf_fuzz_target(<name> <timeout> libraries...): the fuzz target of a folder, whose
# <name>_fuzz_target.cpp is driven by <name>_fuzzer.cpp, the libFuzzer executable
# <name>_fuzzer (with clang and CF_FUZZ: scripts/fuzz.sh <name>), or else by
# <name>_fuzz_replay.cpp, the test <name>_fuzz_replay that replays the folder's seeds/ and
# regressions/ within `timeout` seconds.
function(cf_fuzz_target name timeout)
  if(CF_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzzer ${name}_fuzzer.cpp ${name}_fuzz_target.cpp)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARGN})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  elseif(CF_BUILD_TESTS)
    add_executable(${name}_fuzz_replay ${name}_fuzz_replay.cpp ${name}_fuzz_target.cpp)
    target_link_libraries(${name}_fuzz_replay PRIVATE ${ARGN})
    cf_warnings(${name}_fuzz_replay)
    add_test(NAME ${name}_fuzz_replay COMMAND ${name}_fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/seeds
      ${CMAKE_CURRENT_SOURCE_DIR}/regressions)
    set_tests_properties(${name}_fuzz_replay PROPERTIES LABELS unit TIMEOUT ${timeout})
  endif()
endfunction()
