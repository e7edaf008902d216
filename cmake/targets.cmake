# Helpers that keep every folder's CMakeLists.txt short and uniform:
# one library per folder, its tests labelled with the library's name.

# vorn_library(<name> SOURCES <files...> [PUBLIC <libs...>] [PRIVATE <libs...>])
function(vorn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# vorn_tests(<library> SOURCES <files...> [LIBS <libs...>] [PROPERTIES <ctest props...>])
# Builds one test binary per library; every test carries the library's name as label.
# Fixtures are found through paths compiled in, never through the working folder, so a
# binary runs from anywhere: VORN_TESTDATA is the folder's own "testdata", VORN_SOURCE_DIR
# the checkout (for fixtures of other folders). ctest runs them in the build folder.
function(vorn_tests library)
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(exe ${library}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORN_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${library} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vorn_fuzz(<name> SOURCES <files...> [LIBS <libs...>] CORPUS <dirs...> [DICT <file>])
# A libFuzzer target, built only by the fuzz preset. CORPUS names the seed folders (usually
# the test fixtures of the parser); scripts/fuzz.sh runs every registered target from the
# manifest written here, each seeded from its own folders.
if(VORN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (the fuzz preset uses clang-19)")
  endif()
  add_custom_target(vorn_fuzz_targets)
  set(VORN_FUZZ_MANIFEST ${CMAKE_BINARY_DIR}/fuzz/targets.tsv)
  file(WRITE ${VORN_FUZZ_MANIFEST} "")
endif()

function(vorn_fuzz name)
  if(NOT VORN_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "vorn_fuzz(${name}) needs SOURCES and CORPUS")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
  add_dependencies(vorn_fuzz_targets ${name})
  # One line per target: name, binary, dictionary ("-" for none), then the seed folders.
  set(line "${name}\t${CMAKE_BINARY_DIR}/fuzz/bin/${name}")
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND line "\t${dict}")
  else()
    string(APPEND line "\t-")
  endif()
  foreach(dir IN LISTS ARG_CORPUS)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "vorn_fuzz(${name}): the seed folder ${dir} does not exist")
    endif()
    string(APPEND line "\t${dir}")
  endforeach()
  file(APPEND ${VORN_FUZZ_MANIFEST} "${line}\n")
endfunction()

# Links the C++ runtime into an executable, so that its start binds no symbol of it at load
# time, and packs its relative relocations, so that the loader reads a table of a few
# kilobytes instead of one of hundreds. The sanitizers keep the shared runtime, whose
# allocation functions they replace.
function(vorn_link_runtime_in target)
  if(NOT VORN_SANITIZE STREQUAL "")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VORN_LINKER_PACKS_RELATIVE_RELOCS)
  if(VORN_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
