# Gives an executable that links the library the library's precompiled headers. Its
# moc collection file is left without them: it is empty whenever the moc output is
# included by the sources, and loading the headers costs more than compiling it.
function(handler_reuse_pch target)
  target_precompile_headers(${target} REUSE_FROM handler)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# One Qt Test executable per behaviour, run headless with a timeout.
#   handler_add_test(NAME tst_x SOURCES a.cpp [LABELS l...] [TIMEOUT s] [RESOURCE_LOCK r...])
function(handler_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE handler Qt6::Test)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # Line tables only: a failing test is read from its output and its lines, and the full
  # debug information of the test programs was some 40% of their compile time.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  handler_reuse_pch(${T_NAME})
  # A program run in parts (handler_split_test) is no test of its own.
  if(${T_NAME} IN_LIST HANDLER_SPLIT_TESTS)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# A long test program run as several tests, one for each group of its functions or of a
# function's rows, so that each keeps a limit it needs a third of on a loaded machine and
# the groups run side by side. List the program in HANDLER_SPLIT_TESTS before
# handler_add_tests_in_dir() (it then registers no test of the whole program), then:
#   handler_split_test(tst_x TIMEOUT s [ENVIRONMENT "e=v;..."]
#                      PART name "function[:row]" ["function[:row]" ...]
#                      PART name ...)
# Each PART is the test tst_x.name, running the program with its selectors. A test
# tst_x.parts fails when a function or row of the program is in no part, so that a new
# one is never left unrun.
function(handler_split_test program)
  cmake_parse_arguments(S "" "TIMEOUT;ENVIRONMENT" "" ${ARGN})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(parts)
  set(name)
  set(selectors)
  set(all_selectors)
  # Appends the part gathered so far as a test.
  macro(handler_split_flush)
    if(name)
      add_test(NAME ${program}.${name} COMMAND ${program} ${selectors})
      set_tests_properties(${program}.${name} PROPERTIES
        TIMEOUT ${S_TIMEOUT}
        LABELS "${area}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${S_ENVIRONMENT}")
      list(APPEND all_selectors ${selectors})
    endif()
  endmacro()
  set(expect_name FALSE)
  foreach(arg ${S_UNPARSED_ARGUMENTS})
    if(arg STREQUAL "PART")
      handler_split_flush()
      set(name)
      set(selectors)
      set(expect_name TRUE)
    elseif(expect_name)
      set(name ${arg})
      set(expect_name FALSE)
    else()
      list(APPEND selectors "${arg}")
    endif()
  endforeach()
  handler_split_flush()
  string(REPLACE ";" "|" joined "${all_selectors}")
  add_test(NAME ${program}.parts
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DSELECTORS=${joined}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/SplitTestParts.cmake)
  set_tests_properties(${program}.parts PROPERTIES TIMEOUT 60 LABELS "${area}"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Gives every test of the calling folder its time limit as its cost, once the folder has
# set its limits: CTest starts the costliest first, so that on a fresh checkout (no times
# of an earlier run) the long programs do not start last and stretch the suite's end.
function(handler_order_by_limit)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT limit)
    if(limit)
      set_tests_properties(${test} PROPERTIES COST ${limit})
    endif()
  endforeach()
endfunction()

# Registers every tst_*.cpp of the calling folder as its own test, labelled with the
# folder's area. Options for single tests are set afterwards with set_tests_properties.
function(handler_add_tests_in_dir)
  cmake_language(DEFER CALL handler_order_by_limit)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    handler_add_test(NAME ${name} SOURCES ${src} LABELS ${area})
  endforeach()
endfunction()
