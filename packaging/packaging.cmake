# Desktop integration files and the installable packages. Included from the
# top level, after the client, because CPack reads its settings from there.

set(VARN_APP_ID "org.varn.client")
set(_packaging "${PROJECT_SOURCE_DIR}/packaging")

if(UNIX AND NOT APPLE)
  install(FILES "${_packaging}/linux/${VARN_APP_ID}.desktop" DESTINATION share/applications)
  install(FILES "${_packaging}/linux/${VARN_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
  install(FILES "${_packaging}/icons/varn-client.svg" DESTINATION share/icons/hicolor/scalable/apps)
  foreach(_size 16 24 32 48 64 128 256 512)
    install(FILES "${_packaging}/icons/varn-client-${_size}.png"
            DESTINATION share/icons/hicolor/${_size}x${_size}/apps
            RENAME varn-client.png)
  endforeach()
endif()

if(WIN32 AND CMAKE_HOST_WIN32)
  # windeployqt puts the Qt libraries, plugins and the QML modules that the
  # views import beside the installed executable; the other libraries (QCoro,
  # QtKeychain) come from the executable's runtime dependencies. It sits in Qt's
  # bin folder, or in libexec where a Qt is laid out the Linux way; Qt's own
  # helper variable names it where the installation says.
  set(_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  set(_qt_hints "${_qt_bin}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}")
  if(TARGET Qt6::windeployqt)
    get_target_property(_windeployqt Qt6::windeployqt IMPORTED_LOCATION)
    get_filename_component(_windeployqt_dir "${_windeployqt}" DIRECTORY)
    list(PREPEND _qt_hints "${_windeployqt_dir}")
  endif()
  find_program(VARN_WINDEPLOYQT windeployqt HINTS ${_qt_hints} REQUIRED)
  # The plugins named here are loaded at run time, so no link shows they are
  # needed: the platform (and the offscreen one, for a start without a desktop
  # as in CI) and its style, image formats (the screenshots), the TLS backend
  # (schannel) and network information. One that windeployqt left
  # out is copied from Qt's plugins; one that Qt lacks fails the install, not
  # the user's first start. The QML modules the views import are checked too.
  set(_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
  install(CODE "
    execute_process(
      COMMAND \"${VARN_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release>
              --no-translations --no-system-d3d-compiler --no-compiler-runtime
              --qmldir \"${PROJECT_SOURCE_DIR}/client/qml\"
              \"\${CMAKE_INSTALL_PREFIX}/varn-client.exe\"
      COMMAND_ERROR_IS_FATAL ANY)
    foreach(_plugin platforms/qwindows platforms/qoffscreen imageformats/qjpeg imageformats/qgif tls/qschannelbackend
                    networkinformation/qnetworklistmanager)
      set(_dll \"\${_plugin}$<$<CONFIG:Debug>:d>.dll\")
      if(NOT EXISTS \"\${CMAKE_INSTALL_PREFIX}/\${_dll}\")
        if(NOT EXISTS \"${_qt_plugins}/\${_dll}\")
          message(FATAL_ERROR \"The Qt plugin \${_dll} is missing from ${_qt_plugins}\")
        endif()
        get_filename_component(_type \"\${_dll}\" DIRECTORY)
        file(INSTALL \"${_qt_plugins}/\${_dll}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${_type}\")
      endif()
    endforeach()
    file(GLOB _styles \"\${CMAKE_INSTALL_PREFIX}/styles/*.dll\")
    if(NOT _styles)
      file(INSTALL \"${_qt_plugins}/styles\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
    foreach(_module QtQuick/Controls QtQuick/Controls/Material QtQuick/Layouts QtQuick/Window QtQuick/Templates QtQml/WorkerScript)
      if(NOT EXISTS \"\${CMAKE_INSTALL_PREFIX}/qml/\${_module}\")
        message(FATAL_ERROR \"windeployqt left out the QML module \${_module}\")
      endif()
    endforeach()
  ")
  install(CODE "
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES \"\${CMAKE_INSTALL_PREFIX}/varn-client.exe\"
      RESOLVED_DEPENDENCIES_VAR _deps
      DIRECTORIES \"${_qt_bin}\" \$ENV{PATH}
      PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\"
      POST_EXCLUDE_REGEXES \"[Ss]ystem32\" \"[Ss]ys[Ww][Oo][Ww]64\")
    file(INSTALL \${_deps} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
  ")
  if(MSVC)
    # The MSVC runtime (msvcp140.dll, vcruntime140*.dll) goes beside the
    # executable: the System32 copies are left out above, and a clean PC has none.
    # (The universal C runtime is part of Windows 10 and later.)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
  endif()
elseif(WIN32)
  # A cross build (cmake/mingw-w64-x86_64.cmake), installed on a host that runs
  # neither windeployqt nor CMake's scan of Windows executables: the QML modules
  # come from Debian's qmlimportscanner read against the Windows Qt, the DLLs
  # through their imports read with MinGW's objdump, from the Windows prefix (Qt,
  # QCoro, QtKeychain) and MinGW's runtime (libstdc++-6, libgcc_s_seh-1,
  # libwinpthread-1). The plugins are loaded at run time, so they are named: the
  # platform (and the offscreen one, for a start without a desktop as in CI), the
  # widgets' style of the tray menu, image formats (the screenshots), the TLS
  # backends (schannel), network information and the SVG icon engine.
  # The runtime is asked of the compiler here, not taken from the toolchain file: a generic
  # MinGW toolchain file names none, and a client without it does not start (c0000135).
  include("${PROJECT_SOURCE_DIR}/cmake/mingw-runtime.cmake")
  varn_mingw_runtime_dirs("${CMAKE_CXX_COMPILER}" _mingw_runtime)
  if(VARN_MINGW_RUNTIME_MISSING)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where its ${VARN_MINGW_RUNTIME_MISSING} are")
  endif()
  set(_plugins platforms/qwindows.dll platforms/qoffscreen.dll styles/*.dll imageformats/*.dll tls/*.dll
               networkinformation/qnetworklistmanager.dll iconengines/*.dll)
  install(CODE "
    execute_process(
      COMMAND \"${CMAKE_COMMAND}\" \"-DDIR=\${CMAKE_INSTALL_PREFIX}\" \"-DQT_PREFIX=${QT6_INSTALL_PREFIX}\"
              \"-DQML_SOURCE=${PROJECT_SOURCE_DIR}/client/qml\" \"-DQMLIMPORTSCANNER=$<TARGET_FILE:Qt6::qmlimportscanner>\"
              \"-DPLUGINS=${_plugins}\" \"-DSEARCH=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS};${_mingw_runtime}\"
              \"-DREQUIRED_DLLS=${VARN_MINGW_RUNTIME_DLLS}\"
              \"-DOBJDUMP=${CMAKE_OBJDUMP}\" -P \"${PROJECT_SOURCE_DIR}/cmake/deploy-windows.cmake\"
      COMMAND_ERROR_IS_FATAL ANY)
  ")
endif()

set(CPACK_PACKAGE_NAME "varn-client")
set(CPACK_PACKAGE_VENDOR "VARN")
set(CPACK_PACKAGE_CONTACT "VARN <support@varn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VARN: follow the trades of trading strategies live")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VARN")
set(CPACK_STRIP_FILES ON)
# The NSIS script fragments below hold quotes and backslashes, written as they are.
set(CPACK_VERBATIM_VARIABLES ON)

# Debian: the libraries' packages come from dpkg-shlibdeps; the QML modules that
# the views import are loaded at run time, so they are named here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel")
# The credential store talks to the Secret Service over D-Bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, qt6-image-formats-plugins")
# The Debian package's prefix only: set for every generator, it would put the NSIS
# installation under $INSTDIR\usr\, away from where its Start-menu entry points.
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
endif()
# The endpoint settings are the user's to edit: an upgrade keeps their changes.
file(WRITE "${PROJECT_BINARY_DIR}/debian/conffiles" "/usr/lib/varn-client/assets/config.json\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/conffiles")

# Windows: an NSIS installer in Polish, from the project's own script
# (packaging/windows/NSIS.template.in, found through CMAKE_MODULE_PATH): no
# licence page, "Uruchom VARN" and a desktop shortcut on the finish page, the
# Start-menu entries "VARN" and "Odinstaluj VARN", a complete "Apps" entry. An
# upgrade or an uninstall first asks a running client to quit. A changed
# assets\config.json is kept across upgrades (whether the old version is
# uninstalled first or not), but only in a folder that other users cannot
# change. The uninstaller can also remove the user's own data.
set(CPACK_NSIS_PACKAGE_NAME "VARN")
set(CPACK_NSIS_DISPLAY_NAME "VARN")
set(CPACK_NSIS_MUI_ICON "${_packaging}/windows/varn-client.ico")
set(CPACK_NSIS_MUI_UNIICON "${_packaging}/windows/varn-client.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "varn-client.exe")
# One "Apps" entry across versions, so that an upgrade finds the version it replaces.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "VARN")
list(PREPEND CMAKE_MODULE_PATH "${_packaging}/windows")
# A 64-bit client belongs in "Program Files", not "Program Files (x86)".
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
endif()
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
  # NSIS's usual installer stub is 32-bit; the 64-bit one runs on every Windows x64
  # and under a 64-bit-only Wine (which is what Debian's wine package is without i386).
  set(CPACK_NSIS_EXECUTABLE "${PROJECT_SOURCE_DIR}/scripts/windows/makensis-x64.sh")
endif()

if(WIN32)
  set(CPACK_GENERATOR "NSIS")
else()
  set(CPACK_GENERATOR "DEB")
endif()

include(CPack)
