vrnk_test_suite(kernel_dm_tests vrnkdm)
target_link_libraries(kernel_dm_tests PRIVATE ${CMAKE_DL_LIBS})
