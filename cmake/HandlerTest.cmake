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
  handler_reuse_pch(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# Registers every tst_*.cpp of the calling folder as its own test, labelled with the
# folder's area. Options for single tests are set afterwards with set_tests_properties.
function(handler_add_tests_in_dir)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    handler_add_test(NAME ${name} SOURCES ${src} LABELS ${area})
  endforeach()
endfunction()
