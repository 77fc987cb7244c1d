# Copies of the parser and of the app's modules that count the steps of their loops
# (html/work_count.h), for the tests and the fuzz target that bound how work grows with the
# page: review_search_html_counted and review_search_app_counted. The program and the
# benchmarks link the uncounted libraries.
include_guard(GLOBAL)

function(counted_copy library)
  get_target_property(sources ${library} SOURCES)
  get_target_property(folder ${library} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${folder}/)
  add_library(${library}_counted STATIC ${sources})
  target_include_directories(${library}_counted PRIVATE
    $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${library}_counted PUBLIC REVIEW_SEARCH_WORK_COUNT)
endfunction()
counted_copy(review_search_html)
target_link_libraries(review_search_html_counted PUBLIC review_search_base)
counted_copy(review_search_app)
target_link_libraries(review_search_app_counted PUBLIC review_search_html_counted review_search_net)
