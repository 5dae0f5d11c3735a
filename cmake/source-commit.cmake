# The commit that the sources come from, as its first seven hex digits
# ("abc1234"): the version texts name it. Taken when CMake configures: from
# git in a checkout (configuring again when HEAD moves), else from
# cmake/source-commit.txt, which `git archive` fills in (.gitattributes).
# VEXO_SOURCE_COMMIT is "unknown" when neither tells.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --verify --quiet HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    # HEAD, the branch it names and the packed references: a commit or a
    # checkout of another branch changes one of them.
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path HEAD
              --git-path packed-refs
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE watched OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} symbolic-ref --quiet HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(branch)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${branch}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE branch_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(APPEND watched "\n${branch_file}")
    endif()
    string(REPLACE "\n" ";" watched "${watched}")
    foreach(file IN LISTS watched)
      if(EXISTS "${file}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
endif()
if(NOT commit MATCHES "^[0-9a-f]+$")
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/source-commit.txt commit LIMIT_COUNT 1)
endif()
if(commit MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
  string(SUBSTRING "${commit}" 0 7 VEXO_SOURCE_COMMIT)
else()
  set(VEXO_SOURCE_COMMIT unknown)
endif()
# For scripts/release-archive, which writes it into the archives' README.
set(VEXO_SOURCE_COMMIT "${VEXO_SOURCE_COMMIT}" CACHE INTERNAL "The commit the sources come from" FORCE)
unset(commit)
unset(failed)
unset(watched)
unset(branch)
unset(branch_file)
