# brivio_library(<name> [SHARED] [SOURCES ...] [GLOB <dir>...] [DEPS ...] [PUBLIC_DEPS ...])
#   A static library of one module folder. Without SOURCES, every .cpp of the
#   folder (not of tests/) is compiled. The folder's parent of parents is on the
#   include path, so headers are included as "platform/mmio/mmio.h".
#   SHARED makes a shared library in bin/lib instead: one copy of its state
#   for the programs and the plug-ins they load, found through RUNPATH.
function(brivio_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    # A module whose sources are not written yet is a header-only library.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_DEPS} ${A_DEPS} Threads::Threads)
    return()
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${BRIVIO_BIN_DIR}/lib)
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_DEPS})
endfunction()

# brivio_test(<name> [SOURCES ...] [DEPS ...] [THREADED] [GUI] [ENV ...] [TIMEOUT s])
#   A GoogleTest program registered with CTest. Without SOURCES, every .cpp of
#   the folder's tests/ is compiled. THREADED tests also run in the
#   ThreadSanitizer build (label "threaded"); GUI tests run offscreen.
#   In the ThreadSanitizer build only THREADED tests are defined. TIMEOUT
#   bounds each test of the program in seconds.
function(brivio_test name)
  cmake_parse_arguments(A "THREADED;GUI" "TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  if(BRIVIO_TSAN AND NOT A_THREADED)
    return()
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE BRIVIO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             BRIVIO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIVIO_TEST_DIR})
  # One label per test: "threaded" tests are the ones the ThreadSanitizer build
  # defines, so its test preset needs no filter.
  set(props LABELS unit)
  if(A_THREADED)
    set(props LABELS threaded)
    set_property(GLOBAL APPEND PROPERTY BRIVIO_THREADED_TESTS ${name})
  endif()
  # A bound for tests that run outside programs or real devices.
  if(A_TIMEOUT)
    list(APPEND props TIMEOUT ${A_TIMEOUT})
  endif()
  set(env ${A_ENV})
  if(A_GUI)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(env)
    string(REPLACE ";" "\\;" env "${env}")
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
