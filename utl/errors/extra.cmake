# The error catalog's entries and the error-code constants are generated at build time from
# tools/errcatalog.txt, the one place they are written, by the host tool tools/gencatalog.cpp.
# The constants' header is public (included as "vrnk/ehcodes.h" by vrnk/ehdefs.h), so its
# folder in the build tree is on vrnkutl's public include path.
add_executable(vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/gencatalog.cpp)
set(vrnk_catalog_inc ${CMAKE_CURRENT_BINARY_DIR}/errors/ehcatalog.inc)
set(vrnk_codes_dir ${CMAKE_CURRENT_BINARY_DIR}/include)
set(vrnk_codes_h ${vrnk_codes_dir}/vrnk/ehcodes.h)
add_custom_command(
  OUTPUT ${vrnk_catalog_inc} ${vrnk_codes_h}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/errors ${vrnk_codes_dir}/vrnk
  COMMAND vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/errcatalog.txt ${vrnk_catalog_inc} ${vrnk_codes_h}
  DEPENDS vrnk_gencatalog ${PROJECT_SOURCE_DIR}/tools/errcatalog.txt
  COMMENT "Generating the error catalog table and the error-code constants"
  VERBATIM)
# A target of its own, so that every target using vrnkutl's headers waits for the header.
add_custom_target(vrnk_errcodes DEPENDS ${vrnk_catalog_inc} ${vrnk_codes_h})
target_sources(vrnkutl_objects PRIVATE ${vrnk_catalog_inc} ${vrnk_codes_h})
add_dependencies(vrnkutl_objects vrnk_errcodes)
add_dependencies(vrnkutl vrnk_errcodes)
target_include_directories(vrnkutl_objects PUBLIC ${vrnk_codes_dir})
target_include_directories(vrnkutl PUBLIC ${vrnk_codes_dir})
