# pelk_component(NAME <name> [DEPS <libs...>] [TEST_DEPS <libs...>])
#
# Declares one component from the folder it is called in:
#   include/   public headers            -> target include directory
#   src/*.cpp  implementation            -> static library <name>
#   tests/*.cpp          GoogleTest      -> <name>_tests, labelled <name>
#   tests/corpus/*.cpp   outside corpora -> <name>_corpus_tests, labelled <name>/corpus
#   tests/peer/*.cpp     peer programs   -> <name>_peer_tests, labelled <name>/peer
# CTest matches -L as a regular expression, so `-L corpus`, `-L peer` and
# `-L <name>` all select these.
# Test sources see PELK_TEST_DATA (the component's tests/data folder) and
# PELK_SOURCE_ROOT (the repository root), both relative to the component folder,
# which is the working directory CTest runs the tests in.

set(PELK_COMMON_FLAGS -ffp-contract=off)
set(PELK_WARN_FLAGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports std::variant and std::optional members as "maybe
  # uninitialized" depending on inlining; the reports are false and change with
  # unrelated edits.
  list(APPEND PELK_WARN_FLAGS -Wno-maybe-uninitialized)
endif()

function(pelk_apply_flags target)
  target_compile_options(${target} PRIVATE ${PELK_COMMON_FLAGS} ${PELK_WARN_FLAGS})
  if(PELK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(_pelk_test_exe exe label sources)
  add_executable(${exe} ${sources})
  pelk_apply_flags(${exe})
  target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/test_support/include")
  # Relative to the test's working directory (the component folder), so that
  # the compile lines, and with them the ccache keys, are the same in every clone.
  file(RELATIVE_PATH _root "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
  if(_root STREQUAL "")
    set(_root ".")
  endif()
  target_compile_definitions(${exe} PRIVATE
    PELK_TEST_DATA="tests/data"
    PELK_SOURCE_ROOT="${_root}")
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    PROPERTIES LABELS "${label}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(pelk_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT C_NAME)
    message(FATAL_ERROR "pelk_component needs NAME")
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(_src)
    add_library(${C_NAME} STATIC ${_src})
    target_include_directories(${C_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})
    pelk_apply_flags(${C_NAME})
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()

  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(_tests)
    _pelk_test_exe(${C_NAME}_tests "${C_NAME}" "${_tests}" ${C_NAME} ${C_TEST_DEPS})
  endif()
  file(GLOB _ctests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/*.cpp")
  if(_ctests)
    _pelk_test_exe(${C_NAME}_corpus_tests "${C_NAME}/corpus" "${_ctests}" ${C_NAME} ${C_TEST_DEPS})
  endif()
  file(GLOB _ptests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/peer/*.cpp")
  if(_ptests)
    _pelk_test_exe(${C_NAME}_peer_tests "${C_NAME}/peer" "${_ptests}" ${C_NAME} ${C_TEST_DEPS})
  endif()
endfunction()

# pelk_bench(NAME <name> SOURCES <files...> DEPS <libs...>)
function(pelk_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${B_NAME} ${B_SOURCES})
  pelk_apply_flags(bench_${B_NAME})
  target_link_libraries(bench_${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()

# pelk_fuzz(NAME <name> SOURCES <files...> DEPS <libs...>)
# With PELK_FUZZ (clang) the target is a libFuzzer binary fuzz_<name>. Otherwise
# it is a replay binary that runs every file of fuzz/<name>/corpus and
# fuzz/<name>/regressions through the same entry point; CTest runs the replay
# under the sanitizers, so every crash once found stays a regression test.
function(pelk_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(exe fuzz_${F_NAME})
  if(PELK_FUZZ)
    add_executable(${exe} ${F_SOURCES})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${exe} ${F_SOURCES} "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp")
    add_test(NAME fuzz_replay.${F_NAME}
             COMMAND ${exe} "${CMAKE_CURRENT_SOURCE_DIR}/corpus" "${CMAKE_CURRENT_SOURCE_DIR}/regressions")
    set_tests_properties(fuzz_replay.${F_NAME} PROPERTIES LABELS "fuzz")
  endif()
  pelk_apply_flags(${exe})
  target_include_directories(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/test_support/include")
  target_link_libraries(${exe} PRIVATE ${F_DEPS})
endfunction()
