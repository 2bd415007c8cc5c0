vrnk_test_suite(serv_objectmodel_tests vrnkserv ZLIB::ZLIB)
