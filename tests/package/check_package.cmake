# Builds the Windows zip as a release does (cpack) in a folder of its own
# and checks the programs in it: no debug sections, and the resources
# Windows reads before it runs them (the version resource with the
# project's version, the application manifest, the icon), and the README
# beside them, which is the user's.
#
# Run with cmake -P, given BUILD (the Windows build folder), VERSION (the
# project's version), CPACK and OBJDUMP (the toolchain's objdump).
cmake_policy(SET CMP0007 NEW)
foreach(needed BUILD VERSION CPACK OBJDUMP)
  if(NOT DEFINED ${needed})
    message(FATAL_ERROR "check_package.cmake needs ${needed}")
  endif()
endforeach()

set(work "${BUILD}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/unpacked")
execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -B "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB zips "${work}/*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} zips: ${zips}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zips}" WORKING_DIRECTORY "${work}/unpacked"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the zip could not be unpacked: ${zips}")
endif()

set(failures "")
foreach(program fieldroll fieldroll-inspect)
  file(GLOB_RECURSE exe "${work}/unpacked/${program}.exe")
  if(NOT exe)
    string(APPEND failures "${program}.exe is not in the zip\n")
    continue()
  endif()

  execute_process(COMMAND "${OBJDUMP}" -h "${exe}" OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR sections MATCHES "[ \t]\\.debug")
    string(APPEND failures "${program}.exe keeps debug sections\n")
  endif()

  # The resource types of the top table: 3 icon, 0xe icon group,
  # 0x10 version, 0x18 manifest.
  execute_process(COMMAND "${OBJDUMP}" -p "${exe}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  string(REGEX MATCH "The \\.rsrc Resource Directory section:.*" resources "${headers}")
  foreach(type 000003 00000e 000010 000018)
    if(NOT resources MATCHES "\n[0-9a-f]+   Entry: ID: 0x${type},")
      string(APPEND failures "${program}.exe has no resource of type 0x${type}\n")
    endif()
  endforeach()

  # The manifest is UTF-8 text in the file.
  file(STRINGS "${exe}" manifest REGEX "requestedExecutionLevel|supportedOS|longPathAware")
  if(NOT manifest MATCHES "requestedExecutionLevel level=\"asInvoker\"")
    string(APPEND failures "${program}.exe: the manifest does not run it asInvoker\n")
  endif()
  if(NOT manifest MATCHES "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"")
    string(APPEND failures "${program}.exe: the manifest does not name Windows 10 and 11\n")
  endif()
  if(manifest MATCHES "longPathAware")
    string(APPEND failures "${program}.exe: the manifest declares longPathAware\n")
  endif()

  # The version resource's strings are UTF-16: each value follows its name.
  file(STRINGS "${exe}" strings ENCODING UTF-16LE REGEX "^[A-Za-z0-9 ._-]+$")
  foreach(name FileVersion ProductVersion)
    list(FIND strings "${name}" at)
    set(value "")
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET strings ${at} value)
    endif()
    if(NOT value STREQUAL VERSION)
      string(APPEND failures "${program}.exe: ${name} is \"${value}\", not ${VERSION}\n")
    endif()
  endforeach()
  list(FIND strings "${program}.exe" at)
  if(at LESS 0)
    string(APPEND failures "${program}.exe: the version resource does not name ${program}.exe\n")
  endif()
endforeach()

# The README beside the programs is the user's.
file(GLOB_RECURSE readme "${work}/unpacked/README.md")
if(NOT readme)
  string(APPEND failures "README.md is not in the zip\n")
else()
  file(READ "${readme}" text)
  if(NOT text MATCHES "## Quick start" OR text MATCHES "## Fuzzing|## Benchmark")
    string(APPEND failures "the zip's README.md is not the user's\n")
  endif()
endif()

file(REMOVE_RECURSE "${work}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
