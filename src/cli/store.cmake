# `corvane scans` and `corvane upload`: the commands over the local scan store.

add_library(corvane_cli_store STATIC ${CMAKE_CURRENT_LIST_DIR}/store_commands.cc)
target_link_libraries(corvane_cli_store
  PUBLIC corvane_upload_sequence corvane_store corvane_config corvane_log corvane_net)

corvane_test(cli_store_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_commands_test.cc
  LIBS corvane_cli_store corvane_model_fixture corvane_test_backend)
