# `corvane rules` and `corvane rules check`: the rule-pack commands. Included from this folder's
# CMakeLists.txt; paths are relative to this file.
add_library(corvane_cli_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/rules_command.cc)
target_link_libraries(corvane_cli_rules PUBLIC corvane_rules fmt::fmt)

corvane_test(cli_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_command_test.cc
             LIBS corvane_cli_rules)
