# Cross-compiling for 64-bit Windows on Debian with its mingw-w64 toolchain (POSIX threads variant):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The libraries Debian has no mingw build of are found in the cache that scripts/install-windows-deps
# fills (${KESTRUNE_MINGW_CACHE}, by default /var/cache/kestrune-mingw), zlib in the mingw sysroot.
# Everything is linked statically: the executable imports only the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRUNE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRUNE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRUNE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRUNE_MINGW_HOST}-windres)
set(CMAKE_AR ${KESTRUNE_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTRUNE_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{KESTRUNE_MINGW_CACHE})
  set(KESTRUNE_MINGW_CACHE $ENV{KESTRUNE_MINGW_CACHE})
else()
  set(KESTRUNE_MINGW_CACHE /var/cache/kestrune-mingw)
endif()
# Each library's link names the version in use (scripts/install-windows-deps); the search roots are
# the folders it points at, the paths the libraries' own configuration files give.
set(KESTRUNE_MINGW_SYSROOT /usr/${KESTRUNE_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH ${KESTRUNE_MINGW_SYSROOT})
foreach(lib minizip openssl poco wxwidgets3.2 googletest)
  get_filename_component(root ${KESTRUNE_MINGW_CACHE}/${lib} REALPATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${root})
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for Windows: the cache's and the sysroot's files only.
set(ENV{PKG_CONFIG_LIBDIR} "${KESTRUNE_MINGW_CACHE}/minizip/lib/pkgconfig:${KESTRUNE_MINGW_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The mingw zlib package has an import library as well; the static one is wanted.
set(ZLIB_USE_STATIC_LIBS ON)
# OpenSSL is built static only; its targets then bring the system libraries it needs (ws2_32, crypt32).
set(OPENSSL_USE_STATIC_LIBS ON)
# wx-config of the Windows build, never the machine's own (GTK) one.
set(wxWidgets_CONFIG_EXECUTABLE ${KESTRUNE_MINGW_CACHE}/wxwidgets3.2/bin/wx-config CACHE FILEPATH "")

# The compiler's own runtime (libgcc, libstdc++, winpthread) linked in, not beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, so that ctest can run them here.
find_program(KESTRUNE_WINE wine)
if(KESTRUNE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRUNE_WINE})
endif()
