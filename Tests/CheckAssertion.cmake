# Fails unless LIBRARY still carries the text of the board-overlap assertion.
file(STRINGS ${LIBRARY} found REGEX "\\(board\\[0\\] & board\\[1\\]\\) == 0")
if(NOT found)
  message(FATAL_ERROR "${LIBRARY} was built without its board assertion")
endif()
