# The finishing stages of a scan: rule-pack preparation, rule evaluation, topology, rule
# catalogue entries and pack summaries. Included from this folder's CMakeLists.txt; paths are
# relative to this file so that it works from any including directory.
add_library(corvane_finishing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/finishing_stages.cc
  ${CMAKE_CURRENT_LIST_DIR}/rule_pack_preparation.cc
)
target_link_libraries(corvane_finishing
  PUBLIC corvane_engine corvane_rules corvane_log
  PRIVATE corvane_topology)

corvane_test(finishing_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/finishing_stages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/rule_pack_preparation_test.cc
  LIBS corvane_finishing)
