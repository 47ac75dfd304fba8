# The test suites of the Windows build: those that need no display, among them the network suites
# against the servers that Linux starts in namespaces of its own, built with GoogleTest from the cache of
# scripts/install-windows-deps (--with-gtest) and run by ctest under Wine (the toolchain's emulator).

# The installer itself under Wine, driven like a user against the test hosting account (root: a
# private network of its own; skipped without root, Wine or xdotool). The script runs on this
# machine, with the host-built account tool; its files and any failure's screenshot stay in
# <build>/wine-end-to-end.
add_test(NAME installer_under_wine
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/installer_end_to_end.sh $<TARGET_FILE:kestrune-installer>
                 ${KESTRUNE_HOSTING_ACCOUNT} ${PROJECT_SOURCE_DIR}/res/webapp ${CMAKE_BINARY_DIR}/wine-end-to-end)
set_tests_properties(installer_under_wine PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  message(STATUS "GoogleTest for Windows is not in ${KESTRUNE_MINGW_CACHE}: no test suites "
                 "(scripts/install-windows-deps --with-gtest builds it)")
  return()
endif()

# The test hosting account of the network suites: on Windows a client of the broker that
# tests/windows/in-private-network starts on this machine (the host-built hosting-account --serve).
add_library(kestrune_testservers STATIC ${PROJECT_SOURCE_DIR}/tests/servers/HostingAccountWin.cpp)
target_include_directories(kestrune_testservers PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kestrune_testservers PUBLIC GTest::gtest PRIVATE ws2_32)
add_library(kestrune_netmain STATIC ${PROJECT_SOURCE_DIR}/tests/servers/net_main.cpp)
target_link_libraries(kestrune_netmain PUBLIC kestrune_testservers GTest::gtest)

# Network test programs run one at a time, each in a private network of its own with a fresh account
# broker, all in this Wine prefix (made on first use); its wineserver must start inside the network.
set(KESTRUNE_NET_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-net)
set(KESTRUNE_IN_PRIVATE_NETWORK ${PROJECT_SOURCE_DIR}/tests/windows/in-private-network)

# kestrune_add_windows_tests(TARGET [NETWORK [OWN_ROOTS]] SOURCES file... LIBS lib...): one test
# program of the given sources of tests/, run by ctest as one test (under Wine, whose start costs
# seconds a process). NETWORK: a program of servers/NetworkTest.h, run through
# tests/windows/in-private-network (as root: a private network with the account broker; otherwise its
# tests skip with the reason). OWN_ROOTS: there with a CA bundle of its own that Wine's "ROOT" store is
# read from (--own-roots).
function(kestrune_add_windows_tests target)
  cmake_parse_arguments(T "NETWORK;OWN_ROOTS" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_NETWORK)
    target_link_libraries(${target} PRIVATE ${T_LIBS} kestrune_netmain GTest::gtest)
    add_dependencies(${target} kestrune_host_tools)
    set(own_roots)
    if(T_OWN_ROOTS)
      set(own_roots --own-roots)
    endif()
    add_test(NAME ${target}
             COMMAND ${KESTRUNE_IN_PRIVATE_NETWORK} --prefix ${KESTRUNE_NET_WINEPREFIX}
                     --account-tool ${KESTRUNE_HOSTING_ACCOUNT} ${own_roots} -- ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:${target}>
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 RESOURCE_LOCK wine-net)
  else()
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# The listing parser, line ends, addresses, passive replies, the folder-tree model and the host trust
# rule: pure functions.
kestrune_add_windows_tests(ftp_tests LIBS kestrune_ftp SOURCES
  ftp/FtpListingTest.cpp ftp/HostTrustTest.cpp ftp/LineEndsTest.cpp ftp/ParseUrlTest.cpp ftp/PassiveReplyTest.cpp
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

# The FTP layer against scripted servers in the test itself and against the real vsftpd and lighttpd
# of a test hosting account, in clear and over TLS; HTTP through WinINet against a server in the test.
find_package(Poco REQUIRED COMPONENTS Net Foundation)
kestrune_add_windows_tests(ftp_net_tests NETWORK LIBS kestrune_ftp Poco::Net Poco::Foundation SOURCES
  ftp/net/RealServerTest.cpp ftp/net/FolderTreeLoadTest.cpp ftp/net/FtpFaultTest.cpp ftp/net/ScriptedFtpTest.cpp
  ftp/net/ScriptedFtpServer.cpp ftp/net/HttpTest.cpp ftp/net/TlsWebServer.cpp ftp/net/TlsFtpTest.cpp)
# FTP over TLS with no file of trusted authorities: the system's "ROOT" store decides. A program of
# its own, whose account's authority is put in the store before the process first reads it.
kestrune_add_windows_tests(tls_roots_tests NETWORK OWN_ROOTS LIBS kestrune_ftp SOURCES windows/SystemRootsTest.cpp)
# The upload engine against the real vsftpd; the web application's sources and the package through
# Wine's Z: drive.
kestrune_add_windows_tests(upload_tests NETWORK LIBS kestrune_install PkgConfig::MINIZIP SOURCES upload/upload_test.cpp)
target_compile_definitions(upload_tests PRIVATE KESTRUNE_WEBAPP_DIR="Z:${PROJECT_SOURCE_DIR}/res/webapp"
                                                KESTRUNE_PACKAGE_ZIP="Z:${KESTRUNE_PACKAGE}")
add_dependencies(upload_tests package_zip)
