# Helpers shared by the subsystem directories.

# The libraries of the tool-chain's lower layers: a program or library naming one of them
# gets it, or configuration stops; nothing is skipped quietly.
set(ZEB_CORE_LIBRARIES utility objfile demangler opcodes debuginfo tools)

# zeb_require(WHAT TARGETS...): stops configuration when a target WHAT needs is missing.
function(zeb_require what)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${what} needs the target '${t}', which is not defined")
    endif()
  endforeach()
endfunction()

function(zeb_require_core_libs what)
  foreach(lib IN LISTS ARGN)
    if(lib IN_LIST ZEB_CORE_LIBRARIES)
      zeb_require(${what} ${lib})
    endif()
  endforeach()
endfunction()

# zeb_library(NAME SOURCES... [LIBS...]): one static library per subsystem.
function(zeb_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  zeb_require_core_libs(${name} ${Z_LIBS})
  add_library(${name} STATIC ${Z_SOURCES})
  target_link_libraries(${name} PUBLIC ${Z_LIBS})
endfunction()

# zeb_program(NAME SOURCES... LIBS...): one installed executable in bin/.
function(zeb_program name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  zeb_require_core_libs(${name} ${Z_LIBS})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LIBS})
  if(Z_DEFINES)
    target_compile_definitions(${name} PRIVATE ${Z_DEFINES})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY ZEB_PROGRAMS ${name})
endfunction()

# zeb_unit_test(NAME SOURCES... LIBS...): a GoogleTest binary whose cases ctest lists one by one.
function(zeb_unit_test name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  zeb_require_core_libs(${name} ${Z_LIBS})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
  if(ZEB_SAMPLES_DIR)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "ZEB_TEST_SAMPLES=${ZEB_SAMPLES_DIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEB_TEST_TARGETS ${name})
endfunction()

# zeb_test_tool(NAME SOURCES... LIBS...): a helper program that only tests use.
function(zeb_test_tool name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  zeb_require_core_libs(${name} ${Z_LIBS})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
  set_property(GLOBAL APPEND PROPERTY ZEB_TEST_TARGETS ${name})
endfunction()
