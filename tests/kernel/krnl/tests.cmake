vrnk_test_suite(kernel_krnl_tests vrnkkrnl vrnkdt SQLite::SQLite3)
target_link_libraries(kernel_krnl_tests PRIVATE crypt)
