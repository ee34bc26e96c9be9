# Deploys a Windows program, cross-built on a host that can run neither windeployqt nor
# CMake's dependency scan on Windows executables, into its installed folder:
#  - the QML modules its views import (the host's qmlimportscanner reads them against the
#    Windows Qt's qml/ folder), each module's own folder;
#  - the Qt plugins named (relative to the Windows Qt's plugins/, globs allowed);
#  - every DLL that the executables, plugins and QML modules import and that one of the SEARCH
#    folders holds (the Windows Qt's bin/, MinGW's runtime), and theirs in turn. Windows finds
#    DLLs by their names in any case, so they are matched here without regard to case; a name
#    found nowhere is the system's own (KERNEL32.dll, ...).
#   cmake -DDIR=<installed folder> -DQT_PREFIX=<Windows Qt> -DQML_SOURCE=<folder of the views>
#         -DQMLIMPORTSCANNER=<host tool> "-DPLUGINS=platforms/qwindows.dll;..."
#         "-DSEARCH=<folder;...>" -DOBJDUMP=<MinGW objdump> ["-DREQUIRED_DLLS=<name;...>"]
#         -P deploy-windows.cmake
# A DLL of REQUIRED_DLLS that is imported but found in no SEARCH folder fails the deployment,
# not the user's first start.
cmake_minimum_required(VERSION 3.24)
foreach(_var DIR QT_PREFIX QML_SOURCE QMLIMPORTSCANNER PLUGINS SEARCH OBJDUMP)
  if(NOT ${_var})
    message(FATAL_ERROR "deploy-windows: ${_var} is not given")
  endif()
endforeach()

# The QML modules, as qmlimportscanner lists them: their own files, not their subfolders,
# which are other modules (listed themselves when imported).
execute_process(COMMAND "${QMLIMPORTSCANNER}" -rootPath "${QML_SOURCE}" -importPath "${QT_PREFIX}/qml"
                OUTPUT_VARIABLE _imports COMMAND_ERROR_IS_FATAL ANY)
string(JSON _count LENGTH "${_imports}")
math(EXPR _last "${_count} - 1")
set(_modules)
foreach(_i RANGE ${_last})
  string(JSON _type ERROR_VARIABLE _err GET "${_imports}" ${_i} type)
  string(JSON _path ERROR_VARIABLE _err GET "${_imports}" ${_i} path)
  if(NOT _type STREQUAL "module" OR NOT _path MATCHES "^${QT_PREFIX}/qml/")
    continue()
  endif()
  file(RELATIVE_PATH _rel "${QT_PREFIX}/qml" "${_path}")
  file(GLOB _files LIST_DIRECTORIES false "${_path}/*")
  list(FILTER _files EXCLUDE REGEX "\\.(a|prl|debug|pdb|qmlc|jsc)$")
  file(COPY ${_files} DESTINATION "${DIR}/qml/${_rel}")
  list(APPEND _modules "${_rel}")
endforeach()
list(SORT _modules)
list(JOIN _modules " " _modules)
message(STATUS "QML modules: ${_modules}")

foreach(_pattern IN LISTS PLUGINS)
  file(GLOB _found LIST_DIRECTORIES false "${QT_PREFIX}/plugins/${_pattern}")
  if(NOT _found)
    message(FATAL_ERROR "deploy-windows: no Qt plugin ${_pattern} in ${QT_PREFIX}/plugins")
  endif()
  get_filename_component(_type "${_pattern}" DIRECTORY)
  file(COPY ${_found} DESTINATION "${DIR}/${_type}")
endforeach()
message(STATUS "Qt plugins: ${PLUGINS}")

# Lower-case name -> path, the first folder winning.
set(_available)
foreach(_dir IN LISTS SEARCH)
  file(GLOB _dlls LIST_DIRECTORIES false "${_dir}/*.dll")
  foreach(_dll IN LISTS _dlls)
    get_filename_component(_name "${_dll}" NAME)
    string(TOLOWER "${_name}" _lc)
    if(NOT DEFINED _path_${_lc})
      set(_path_${_lc} "${_dll}")
    endif()
  endforeach()
endforeach()

# What is installed already, anywhere in the folder (the plugins' own DLLs included).
file(GLOB_RECURSE _todo LIST_DIRECTORIES false "${DIR}/*.exe" "${DIR}/*.dll")
foreach(_file IN LISTS _todo)
  get_filename_component(_name "${_file}" NAME)
  string(TOLOWER "${_name}" _lc)
  set(_have_${_lc} TRUE)
endforeach()

set(_copied)
while(_todo)
  list(POP_FRONT _todo _file)
  execute_process(COMMAND "${OBJDUMP}" -p "${_file}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "deploy-windows: ${OBJDUMP} cannot read ${_file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" _imports "${_dump}")
  foreach(_import IN LISTS _imports)
    string(REGEX REPLACE "^DLL Name: " "" _name "${_import}")
    string(STRIP "${_name}" _name)
    string(TOLOWER "${_name}" _lc)
    if(NOT _have_${_lc} AND NOT DEFINED _path_${_lc})
      foreach(_required IN LISTS REQUIRED_DLLS)
        string(TOLOWER "${_required}" _required)
        if(_lc STREQUAL _required)
          message(FATAL_ERROR "deploy-windows: ${_file} imports ${_name}, which no folder of ${SEARCH} holds")
        endif()
      endforeach()
    endif()
    if(_have_${_lc} OR NOT DEFINED _path_${_lc})
      continue()
    endif()
    set(_have_${_lc} TRUE)
    file(COPY "${_path_${_lc}}" DESTINATION "${DIR}")
    get_filename_component(_copy "${_path_${_lc}}" NAME)
    list(APPEND _todo "${DIR}/${_copy}")
    list(APPEND _copied "${_copy}")
  endforeach()
endwhile()
list(SORT _copied)
list(JOIN _copied " " _copied)
message(STATUS "DLLs: ${_copied}")
