# Writes the header naming the build (core/git_revision.h): the engine's version from the
# script library and the checked-out git commit, short and full. Run on every build, as
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P git_revision.cmake
# so a new commit shows in --version without reconfiguring; the header is rewritten only
# when its text changes, so an unchanged commit rebuilds nothing. Without git (a source
# tarball) the hash is "unknown" and the revision forty zeros.

cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT revision MATCHES "^[0-9a-f]+$" OR NOT hash MATCHES "^[0-9a-f]+$")
  set(hash "unknown")
  set(revision "0000000000000000000000000000000000000000")
endif()

file(STRINGS ${SOURCE_DIR}/corvel/runtime.rb version_line REGEX "^ZIF_VERSION = \"[^\"]+\"")
string(REGEX REPLACE "^ZIF_VERSION = \"([^\"]+)\".*" "\\1" version "${version_line}")
if(NOT version_line)
  set(version "unknown")
endif()

set(text "// Written by cmake/git_revision.cmake at build time.\n#pragma once\n\n"
         "#define QZV_VERSION \"${version}\"\n#define QZV_GIT_HASH \"${hash}\"\n"
         "#define QZV_GIT_REVISION \"${revision}\" // 40 hexadecimal digits naming the build\n")
string(JOIN "" text ${text})
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT text STREQUAL previous)
  file(WRITE ${OUTPUT} "${text}")
endif()
