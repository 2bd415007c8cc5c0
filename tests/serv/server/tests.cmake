vrnk_test_suite(serv_server_tests vrnkserv vrnkplatform)
# The server's own headers, as "server/...".
target_include_directories(serv_server_tests PRIVATE ${PROJECT_SOURCE_DIR}/serv)
