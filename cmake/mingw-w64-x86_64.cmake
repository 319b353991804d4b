# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads variant, which C++ threads need).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DOMBRELLE_PREFIXE_WINDOWS=<prefix of libpng and libjpeg for MinGW> ...
#
# Debian's JUCE takes libpng, libjpeg and zlib from the system instead of its
# own copies. For Windows, zlib comes from MinGW's sysroot (libz-mingw-w64-dev)
# and libpng and libjpeg-turbo from the prefix (scripts/windows.sh builds them
# from Debian's sources). All three are linked statically into every program
# and module, with the C and C++ runtimes, so that a built module imports
# nothing but Windows' own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OMBRELLE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OMBRELLE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMBRELLE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${OMBRELLE_MINGW}-windres)
set(CMAKE_AR ${OMBRELLE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OMBRELLE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBRELLE_PREFIXE_WINDOWS)

set(OMBRELLE_SYSROOT_MINGW /usr/${OMBRELLE_MINGW})
set(CMAKE_FIND_ROOT_PATH ${OMBRELLE_SYSROOT_MINGW} ${OMBRELLE_PREFIXE_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is the build machine's: its helper programs (juceaide)
# run there, and its modules are sources.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
    file(GLOB OMBRELLE_JUCE_HOTE /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-* /usr/local/lib/cmake/JUCE-*)
    if(OMBRELLE_JUCE_HOTE)
        list(GET OMBRELLE_JUCE_HOTE 0 OMBRELLE_JUCE_HOTE)
        set(JUCE_DIR ${OMBRELLE_JUCE_HOTE} CACHE PATH "JUCE's CMake package on the build machine")
    endif()
endif()

# pkg-config must not offer the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${OMBRELLE_PREFIXE_WINDOWS}/lib/pkgconfig:${OMBRELLE_SYSROOT_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# JUCE's largest translation units exceed the default COFF section count.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

set(OMBRELLE_LIENS_STATIQUES "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${OMBRELLE_LIENS_STATIQUES}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${OMBRELLE_LIENS_STATIQUES}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${OMBRELLE_LIENS_STATIQUES}")
# Release builds ship without the symbols and debug sections that the static
# runtimes bring along.
foreach(genre EXE SHARED MODULE)
    set(CMAKE_${genre}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()

if(OMBRELLE_PREFIXE_WINDOWS)
    set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${OMBRELLE_PREFIXE_WINDOWS}/include)
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${OMBRELLE_PREFIXE_WINDOWS}/include)
    # What CMake links by default on MinGW, after the image libraries; as a
    # cache value set first, the platform's own default does not replace it.
    set(OMBRELLE_BIBLIOTHEQUES_IMAGES
        "${OMBRELLE_PREFIXE_WINDOWS}/lib/libpng16.a ${OMBRELLE_PREFIXE_WINDOWS}/lib/libjpeg.a ${OMBRELLE_SYSROOT_MINGW}/lib/libz.a")
    set(OMBRELLE_BIBLIOTHEQUES_WINDOWS
        "-lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
    set(CMAKE_C_STANDARD_LIBRARIES "${OMBRELLE_BIBLIOTHEQUES_IMAGES} ${OMBRELLE_BIBLIOTHEQUES_WINDOWS}"
        CACHE STRING "Libraries linked into every C program and module")
    set(CMAKE_CXX_STANDARD_LIBRARIES "${OMBRELLE_BIBLIOTHEQUES_IMAGES} ${OMBRELLE_BIBLIOTHEQUES_WINDOWS}"
        CACHE STRING "Libraries linked into every C++ program and module")
endif()
