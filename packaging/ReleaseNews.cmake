# TORVA_RELEASE_DATE: the date of this version, from NEWS.md's newest heading
# ("## 1.0.0 (2026-12-16)"), and TORVA_CHANGELOG_DATE the same in the Debian changelog's form.
# A version without its news is not built.
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md _heading REGEX "^## " LIMIT_COUNT 1)
if(NOT _heading MATCHES "^## ([0-9.]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
  message(FATAL_ERROR "NEWS.md: the newest heading should read \"## VERSION (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md's newest version is ${CMAKE_MATCH_1}, the project's "
                      "${PROJECT_VERSION}: say what ${PROJECT_VERSION} changes first")
endif()
set(TORVA_RELEASE_DATE ${CMAKE_MATCH_2})
execute_process(COMMAND date -u -R -d "${TORVA_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE TORVA_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
