# The test suites of the Windows build: those that need neither a display nor the servers (which
# Linux starts in namespaces of its own), built with GoogleTest from the cache of
# scripts/install-windows-deps (--with-gtest) and run by ctest under Wine (the toolchain's emulator).

# The installer itself under Wine, driven like a user against the test hosting account (root: a
# private network of its own; skipped without root, Wine or xdotool). The script runs on this
# machine, with the host-built account tool; its files and any failure's screenshot stay in
# <build>/wine-end-to-end.
add_test(NAME installer_under_wine
         COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/installer_end_to_end.sh $<TARGET_FILE:kestrune-installer>
                 ${KESTRUNE_HOSTING_ACCOUNT} ${PROJECT_SOURCE_DIR}/res/webapp ${CMAKE_BINARY_DIR}/wine-end-to-end)
set_tests_properties(installer_under_wine PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  message(STATUS "GoogleTest for Windows is not in ${KESTRUNE_MINGW_CACHE}: no test suites "
                 "(scripts/install-windows-deps --with-gtest builds it)")
  return()
endif()

# kestrune_add_windows_tests(TARGET SOURCES file... LIBS lib...): one test program of the given
# sources of tests/, run by ctest as one test (under Wine, whose start costs seconds a process).
function(kestrune_add_windows_tests target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
endfunction()

# The listing parser, line ends, addresses, passive replies and the folder-tree model: pure functions.
kestrune_add_windows_tests(ftp_tests LIBS kestrune_ftp SOURCES
  ftp/FtpListingTest.cpp ftp/LineEndsTest.cpp ftp/ParseUrlTest.cpp ftp/PassiveReplyTest.cpp
  ftp/RemoteFolderTreeTest.cpp)
# The folder address rule.
kestrune_add_windows_tests(verify_tests LIBS kestrune_verify SOURCES verify/folder_url_test.cpp)
# The ZIP reader: item records, unpacking, names and damaged archives.
kestrune_add_windows_tests(archive_tests LIBS kestrune_archive SOURCES
  archive/ArchiveReadTest.cpp archive/ArchiveExtractTest.cpp)
# Staging the package into the temporary folder, its indexes and their removal. The shipped package is
# checked against its source tree, read where the test program sees this machine's files: under Wine,
# drive Z: is the root of the file system.
kestrune_add_windows_tests(install_tests LIBS kestrune_install SOURCES
  install/StagingIndexTest.cpp install/ShippedPackageTest.cpp)
target_compile_definitions(install_tests PRIVATE KESTRUNE_WEBAPP_DIR="Z:${PROJECT_SOURCE_DIR}/res/webapp")
# The installer log.
kestrune_add_windows_tests(log_tests LIBS kestrune_log SOURCES log/log_test.cpp)
# The resources compiled in, their copies and the temporary folder (core/TempFolderWin.cpp).
kestrune_add_windows_tests(core_tests LIBS kestrune_core SOURCES core/resources_test.cpp)
