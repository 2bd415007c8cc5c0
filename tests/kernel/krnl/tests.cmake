vrnk_test_suite(kernel_krnl_tests vrnkkrnl vrnkdt SQLite::SQLite3)
target_link_libraries(kernel_krnl_tests PRIVATE crypt)
# The catalog tests drive the embedded engine's metadata class, which is private to the library,
# over a database they open themselves.
target_include_directories(kernel_krnl_tests PRIVATE ${PROJECT_SOURCE_DIR}/kernel/krnl)
