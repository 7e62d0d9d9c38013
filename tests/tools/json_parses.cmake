# cmake -DFILE=PATH -P json_parses.cmake: exit status 0 when PATH holds one
# JSON object that parses, 1 otherwise (with the parser's reason).
file(READ "${FILE}" text)
string(JSON type ERROR_VARIABLE error TYPE "${text}")
if(error OR NOT type STREQUAL "OBJECT")
  message(FATAL_ERROR "not a JSON object: ${error}")
endif()
