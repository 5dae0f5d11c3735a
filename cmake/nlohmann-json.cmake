# nlohmann-json (Debian's nlohmann-json3-dev), header-only: the JSON that the
# tool and the update history write and read. Both editions build with the
# same headers; the Windows cross build sees them through a folder of the
# build tree that holds only them, never the whole of the host's
# /usr/include.
find_path(VEXO_NLOHMANN_JSON_ROOT nlohmann/json.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VEXO_NLOHMANN_JSON_ROOT)
  message(FATAL_ERROR "nlohmann/json.hpp is missing: scripts/install-deps installs nlohmann-json3-dev")
endif()
set(vexo_json_include ${PROJECT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${vexo_json_include})
file(CREATE_LINK ${VEXO_NLOHMANN_JSON_ROOT}/nlohmann ${vexo_json_include}/nlohmann SYMBOLIC)

add_library(vexo_json INTERFACE)
target_include_directories(vexo_json SYSTEM INTERFACE ${vexo_json_include})
# No implicit conversions from a value: every read names the type it wants.
target_compile_definitions(vexo_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)
