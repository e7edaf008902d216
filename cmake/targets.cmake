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
function(vorn_tests library)
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(exe ${library}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${library} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()
