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

if(WIN32)
  # windeployqt puts the Qt libraries, plugins and the QML modules that the
  # views import beside the installed executable; the other libraries (QCoro,
  # QtKeychain from vcpkg) come from the executable's runtime dependencies.
  set(_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  find_program(VARN_WINDEPLOYQT windeployqt HINTS "${_qt_bin}" REQUIRED)
  install(CODE "
    execute_process(
      COMMAND \"${VARN_WINDEPLOYQT}\" --no-translations --no-system-d3d-compiler
              --qmldir \"${PROJECT_SOURCE_DIR}/client/qml\"
              \"\${CMAKE_INSTALL_PREFIX}/varn-client.exe\"
      COMMAND_ERROR_IS_FATAL ANY)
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
endif()

set(CPACK_PACKAGE_NAME "varn-client")
set(CPACK_PACKAGE_VENDOR "VARN")
set(CPACK_PACKAGE_CONTACT "VARN <support@varn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VARN: follow the trades of trading strategies live")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VARN")
set(CPACK_PACKAGE_EXECUTABLES "varn-client" "VARN")
set(CPACK_STRIP_FILES ON)

# Debian: the libraries' packages come from dpkg-shlibdeps; the QML modules that
# the views import are loaded at run time, so they are named here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-window")
# The credential store talks to the Secret Service over D-Bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, qt6-image-formats-plugins")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The endpoint settings are the user's to edit: an upgrade keeps their changes.
file(WRITE "${PROJECT_BINARY_DIR}/debian/conffiles" "/usr/lib/varn-client/assets/config.json\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/conffiles")

# Windows: an NSIS installer with a Start menu entry and an uninstaller.
set(CPACK_NSIS_PACKAGE_NAME "VARN")
set(CPACK_NSIS_DISPLAY_NAME "VARN")
set(CPACK_NSIS_MUI_ICON "${_packaging}/windows/varn-client.ico")
set(CPACK_NSIS_MUI_UNIICON "${_packaging}/windows/varn-client.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "varn-client.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR "NSIS")
else()
  set(CPACK_GENERATOR "DEB")
endif()

include(CPack)
