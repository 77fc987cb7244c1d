# Refuses a row type that Alfred's Script Filter format does not offer for the hits' rows:
# "file" (Alfred checks that the file exists before it shows the row), "file:skipcheck" (it
# does not check) or "default" (an ordinary row).
function(check_row_type row_type)
  set(types file file:skipcheck default)
  if(NOT row_type IN_LIST types)
    list(JOIN types ", " allowed)
    message(FATAL_ERROR "ROW_TYPE must be one of ${allowed}, got '${row_type}'")
  endif()
endfunction()
