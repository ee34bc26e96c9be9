# Copies into an installed Windows folder the DLLs that its executables and DLLs import and
# that are found in the given folders, and theirs in turn, for a cross build on a host that
# cannot run CMake's own dependency scan on Windows executables. Windows finds DLLs by their
# names in any case, so they are matched here without regard to case; a name found nowhere
# is the system's own (KERNEL32.dll, ...).
#   cmake -DDIR=<installed folder> -DSEARCH=<folder;folder...> -DOBJDUMP=<mingw objdump> -P this-file
foreach(_var DIR SEARCH OBJDUMP)
  if(NOT ${_var})
    message(FATAL_ERROR "windows-runtime-dlls: ${_var} is not given")
  endif()
endforeach()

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
    message(FATAL_ERROR "windows-runtime-dlls: ${OBJDUMP} cannot read ${_file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" _imports "${_dump}")
  foreach(_import IN LISTS _imports)
    string(REGEX REPLACE "^DLL Name: " "" _name "${_import}")
    string(STRIP "${_name}" _name)
    string(TOLOWER "${_name}" _lc)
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
message(STATUS "Runtime DLLs: ${_copied}")
