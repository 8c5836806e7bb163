# Run by cpack after the files are staged and before the Debian package is made: works out the
# package's relations from the libraries its files link. The program, the runner, the simulator
# and its GPIB library go into Depends; the spreadsheet module links the office's UNO runtime,
# which the program does without, so its libraries go into Recommends with the office.

find_program(KTR_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
find_program(KTR_FILE file REQUIRED)

set(_root ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE _files LIST_DIRECTORIES false ${_root}/*)
set(_program_files)
set(_module_files)
foreach(f IN LISTS _files)
  if(IS_SYMLINK ${f})
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${KTR_FILE} -b ${f}
                  OUTPUT_VARIABLE _kind)
  if(NOT _kind MATCHES "ELF.*dynamically linked")
    continue()
  endif()
  get_filename_component(_name ${f} NAME)
  if(CPACK_KTR_OFFICE_MODULE AND _name STREQUAL CPACK_KTR_OFFICE_MODULE)
    list(APPEND _module_files ${f})
  else()
    list(APPEND _program_files ${f})
  endif()
endforeach()

# dpkg-shlibdeps wants to run in a source package: an empty one in a folder of its own.
if(NOT CPACK_TOPLEVEL_DIRECTORY)
  message(FATAL_ERROR "CPACK_TOPLEVEL_DIRECTORY is not set")
endif()
set(_work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE ${_work})
file(WRITE ${_work}/debian/control "")

function(ktr_shlibdeps out)
  if(NOT ARGN)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${KTR_DPKG_SHLIBDEPS} -O ${ARGN}
                  WORKING_DIRECTORY ${_work}
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${ARGN}:\n${_err}")
  endif()
  string(REGEX REPLACE "^.*Depends=" "" _out "${_out}")
  set(${out} "${_out}" PARENT_SCOPE)
endfunction()

ktr_shlibdeps(_depends ${_program_files})
ktr_shlibdeps(_module_depends ${_module_files})
file(REMOVE_RECURSE ${_work})

set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_depends}")
if(_module_files)
  # Only what the program does not depend on anyway.
  string(REPLACE ", " ";" _module_depends "${_module_depends}")
  set(_extra)
  foreach(d IN LISTS _module_depends)
    string(REGEX REPLACE " .*" "" _name "${d}")
    string(FIND ", ${_depends}," ", ${_name} " _versioned)
    string(FIND ", ${_depends}," ", ${_name}," _bare)
    if(_versioned EQUAL -1 AND _bare EQUAL -1)
      list(APPEND _extra "${d}")
    endif()
  endforeach()
  string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}
         ${CPACK_KTR_OFFICE_RECOMMENDS} ${_extra})
endif()
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
