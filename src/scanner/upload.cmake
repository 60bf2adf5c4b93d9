# The upload sequence of a finished scan. Included from this folder's CMakeLists.txt only;
# other layers link the target by name.

add_library(corvane_upload_sequence STATIC ${CMAKE_CURRENT_LIST_DIR}/upload.cc)
target_link_libraries(corvane_upload_sequence
  PUBLIC corvane_config corvane_log corvane_model corvane_store corvane_net
  PRIVATE corvane_upload)

corvane_test(upload_sequence_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_test.cc
  LIBS corvane_upload_sequence corvane_upload corvane_model_fixture corvane_test_backend
  LABELS threads)
corvane_test(upload_limit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_limit_test.cc
  LIBS corvane_upload_sequence corvane_model_fixture corvane_test_backend)
