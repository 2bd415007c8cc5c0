# The server from the outside: the real launcher on free loopback ports, driven by a Python client
# of the standard library written from docs/protocol.md. One CTest test per module, so they run
# side by side.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
get_filename_component(launcher_tests_dir ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
file(GLOB launcher_test_modules CONFIGURE_DEPENDS ${launcher_tests_dir}/test_*.py)
foreach(module_file ${launcher_test_modules})
  get_filename_component(module ${module_file} NAME_WE)
  add_test(NAME launcher.${module}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
           WORKING_DIRECTORY ${launcher_tests_dir})
  set_tests_properties(launcher.${module} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "VRNK_LAUNCHER=$<TARGET_FILE:vrnksrvr>;PYTHONDONTWRITEBYTECODE=1")
endforeach()
