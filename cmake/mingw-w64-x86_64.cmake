# Cross build for Windows x64 on Debian with MinGW-w64 (GCC, posix threads), against
# a Qt built for MinGW whose folder is given as VARN_WINDOWS_PREFIX (scripts/windows/build.sh
# passes it). Debian's own Qt, of the same release, provides the host tools (moc, rcc,
# qmlcachegen, qmlimportscanner, qsb): Qt's CMake packages find them through QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VARN_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex, which the win32 flavour of GCC 12 lacks.
set(CMAKE_C_COMPILER ${VARN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARN_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${VARN_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${VARN_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${VARN_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Try-compiles get the prefix too: CMake hands them only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARN_WINDOWS_PREFIX)
if(NOT VARN_WINDOWS_PREFIX AND DEFINED ENV{VARN_WINDOWS_PREFIX})
  set(VARN_WINDOWS_PREFIX "$ENV{VARN_WINDOWS_PREFIX}")
endif()
# (An empty folder will do while the prefix itself is built: scripts/windows/make-toolchain.sh.)
if(NOT VARN_WINDOWS_PREFIX OR NOT IS_DIRECTORY "${VARN_WINDOWS_PREFIX}")
  message(FATAL_ERROR "VARN_WINDOWS_PREFIX ('${VARN_WINDOWS_PREFIX}') must name a Qt built for MinGW-w64 x64, "
                      "with QCoro, QtKeychain and nlohmann-json in it (scripts/windows/build.sh sets it).")
endif()
set(VARN_WINDOWS_PREFIX "${VARN_WINDOWS_PREFIX}" CACHE PATH "Qt for MinGW-w64 x64, with QCoro and QtKeychain")

# Debian's Qt as the host Qt. Its Qt6HostInfo already names /usr/lib/qt6/libexec and bin.
set(QT_HOST_PATH "/usr" CACHE PATH "the host's Qt, for the build tools")
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake" CACHE PATH "the host Qt's CMake packages")

# Libraries, headers and packages come from MinGW's sysroot and the Windows prefix only;
# programs (the compilers, the host tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VARN_MINGW_TRIPLET} "${VARN_WINDOWS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${VARN_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's runtime DLLs, for the suites run under Wine (the installation finds its own the
# same way, in packaging/packaging.cmake, whatever toolchain file was used).
include("${CMAKE_CURRENT_LIST_DIR}/mingw-runtime.cmake")
varn_mingw_runtime_dirs("${CMAKE_CXX_COMPILER}" VARN_MINGW_RUNTIME_DIRS)

# CTest runs the Windows executables under Wine, in the build's own Wine prefix, with the
# prefix's and MinGW's DLLs to load. VARN_WINEPREFIX names another prefix.
find_program(VARN_WINE wine)
if(VARN_WINE)
  if(NOT VARN_WINEPREFIX)
    set(VARN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh"
      --wineprefix "${VARN_WINEPREFIX}" --dlls "${VARN_WINDOWS_PREFIX}/bin")
  foreach(_dir IN LISTS VARN_MINGW_RUNTIME_DIRS)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR --dlls "${_dir}")
  endforeach()
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR --test)
endif()
