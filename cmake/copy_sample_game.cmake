# Puts the sample game next to the executable on the first build only, so that a
# developer's edits to the copy there are never overwritten by a later build.
if(NOT EXISTS "${DEST}")
  file(COPY "${SRC}/" DESTINATION "${DEST}")
endif()
