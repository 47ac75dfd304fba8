# The build-time tools of a cross build: cmake/host-tools built with this machine's own compiler into
# <build>/host-tools, at build time. Sets KESTRUNE_EMBED and KESTRUNE_MKPACKAGE (the programs) and
# the target kestrune_host_tools that makes them; also KESTRUNE_HOSTING_ACCOUNT, the test hosting
# account's tool, which the Windows build's tests run on this machine.
include(ExternalProject)
set(KESTRUNE_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(KESTRUNE_EMBED ${KESTRUNE_HOST_TOOLS_DIR}/embed)
set(KESTRUNE_MKPACKAGE ${KESTRUNE_HOST_TOOLS_DIR}/mkpackage)
set(KESTRUNE_HOSTING_ACCOUNT ${KESTRUNE_HOST_TOOLS_DIR}/hosting-account)

ExternalProject_Add(kestrune_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${KESTRUNE_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  # The tools' sources are outside the project's folder: always ask its build whether they changed.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KESTRUNE_EMBED} ${KESTRUNE_MKPACKAGE} ${KESTRUNE_HOSTING_ACCOUNT})
