# The error catalog's entries are generated at build time from tools/errcatalog.txt, the one
# place their texts are written, by the host tool tools/gencatalog.cpp.
add_executable(vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/gencatalog.cpp)
set(vrnk_catalog_inc ${CMAKE_CURRENT_BINARY_DIR}/errors/ehcatalog.inc)
add_custom_command(
  OUTPUT ${vrnk_catalog_inc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/errors
  COMMAND vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/errcatalog.txt ${vrnk_catalog_inc}
  DEPENDS vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/errcatalog.txt
  COMMENT "Generating the error catalog table"
  VERBATIM)
target_sources(vrnkutl_objects PRIVATE ${vrnk_catalog_inc})
