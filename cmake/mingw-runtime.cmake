# MinGW-w64's runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1), which every
# executable built by MinGW's GCC imports and an installation must ship: the compiler itself
# says where its own are, whichever toolchain file named it.
#   varn_mingw_runtime_dirs(<compiler> <out-var>)
# sets <out-var> to the folders that hold them, and VARN_MINGW_RUNTIME_MISSING to the names
# the compiler could not find.
set(VARN_MINGW_RUNTIME_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

function(varn_mingw_runtime_dirs compiler out)
  set(_dirs)
  set(_missing)
  foreach(_dll IN LISTS VARN_MINGW_RUNTIME_DLLS)
    execute_process(COMMAND "${compiler}" -print-file-name=${_dll} OUTPUT_VARIABLE _path
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
    # GCC answers with the bare name when it has no such file.
    if(_rc EQUAL 0 AND IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
      get_filename_component(_dir "${_path}" DIRECTORY)
      get_filename_component(_dir "${_dir}" REALPATH)
      list(APPEND _dirs "${_dir}")
    else()
      list(APPEND _missing "${_dll}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  set(${out} "${_dirs}" PARENT_SCOPE)
  set(VARN_MINGW_RUNTIME_MISSING "${_missing}" PARENT_SCOPE)
endfunction()
