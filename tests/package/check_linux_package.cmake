# Builds the Linux packages as a release makes them (cpack: the .deb and
# the tar.gz) in a folder of their own and checks them: the .deb's fields
# and files, the same files in the tar.gz, programs stripped and needing no
# C++ or GCC runtime library of the system, both programs running from
# where the package puts them, the manual pages rendering with man, and the
# README being the user's.
#
# Run with cmake -P, given BUILD (the Linux build folder), VERSION (the
# project's version), CPACK and READELF.
cmake_policy(SET CMP0007 NEW)
foreach(needed BUILD VERSION CPACK READELF)
  if(NOT DEFINED ${needed})
    message(FATAL_ERROR "check_linux_package.cmake needs ${needed}")
  endif()
endforeach()
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is missing (Debian's dpkg)")
endif()

set(work "${BUILD}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/deb" "${work}/tgz")
execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -B "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB debs "${work}/*.deb")
file(GLOB tgzs "${work}/*.tar.gz")
list(LENGTH debs deb_count)
list(LENGTH tgzs tgz_count)
if(NOT deb_count EQUAL 1 OR NOT tgz_count EQUAL 1)
  message(FATAL_ERROR "cpack made ${deb_count} .deb and ${tgz_count} tar.gz: ${debs} ${tgzs}")
endif()

set(failures "")
set(files bin/fieldroll bin/fieldroll-inspect share/doc/fieldroll/README.md share/man/man1/fieldroll.1.gz
    share/man/man1/fieldroll-inspect.1.gz)

# The .deb: its fields, and its files under /usr.
execute_process(COMMAND "${DPKG_DEB}" --field "${debs}" Package Version Architecture Maintainer Depends Section
                        Description
                OUTPUT_VARIABLE fields RESULT_VARIABLE status)
foreach(expected "Package: fieldroll\n" "Version: ${VERSION}\n" "Architecture: amd64\n" "Maintainer: [^\n]+\n"
                 "Depends: libc6 \\(>= [0-9.]+\\)\n" "Section: utils\n"
                 "Description: Writes the Corvane suite's airport table from an FS2002 install\n "
                 "\n [^\n]*explains the table")
  if(NOT fields MATCHES "${expected}")
    string(APPEND failures "the .deb's fields lack \"${expected}\":\n${fields}\n")
  endif()
endforeach()
execute_process(COMMAND "${DPKG_DEB}" --contents "${debs}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX MATCHALL "[^ \n]+ [^\n]* \\./usr/[^\n]*[^/]\n" entries "${listing}")
set(deb_files "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^([^ ]+) .* \\./usr/([^\n]*)\n$" "\\2" name "${entry}")
  list(APPEND deb_files "${name}")
  if(name MATCHES "^bin/" AND NOT entry MATCHES "^-rwxr-xr-x root/root ")
    string(APPEND failures "/usr/${name} is not an executable of root's: ${entry}")
  endif()
endforeach()
list(SORT deb_files)
set(expected_files ${files})
list(SORT expected_files)
if(NOT deb_files STREQUAL expected_files)
  string(APPEND failures "the .deb holds ${deb_files}, not ${expected_files}\n")
endif()
execute_process(COMMAND "${DPKG_DEB}" --extract "${debs}" "${work}/deb" RESULT_VARIABLE status)

# The tar.gz: the same files in a folder named as the package.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${tgzs}" WORKING_DIRECTORY "${work}/tgz" RESULT_VARIABLE status)
get_filename_component(tgz_folder "${tgzs}" NAME)
string(REGEX REPLACE "\\.tar\\.gz$" "" tgz_folder "${tgz_folder}")

foreach(place "${work}/deb/usr" "${work}/tgz/${tgz_folder}")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${place}/${file}")
      string(APPEND failures "${place}/${file} is missing\n")
    endif()
  endforeach()
  foreach(program fieldroll fieldroll-inspect)
    set(exe "${place}/bin/${program}")
    if(NOT EXISTS "${exe}")
      continue()
    endif()
    execute_process(COMMAND "${READELF}" -S -W "${exe}" OUTPUT_VARIABLE sections)
    if(sections MATCHES "\\.debug_|\\.symtab")
      string(APPEND failures "${exe} is not stripped\n")
    endif()
    execute_process(COMMAND "${READELF}" -d "${exe}" OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "libstdc\\+\\+|libgcc_s")
      string(APPEND failures "${exe} needs the system's C++ or GCC runtime library:\n${dynamic}\n")
    endif()
    # The .deb's one dependency is the C library the program asks for: no
    # symbol of a later version than it names.
    execute_process(COMMAND "${READELF}" -V "${exe}" OUTPUT_VARIABLE versions)
    string(REGEX MATCH "Depends: libc6 \\(>= ([0-9.]+)\\)" depends "${fields}")
    set(glibc_named "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
    foreach(version IN LISTS needed)
      string(REPLACE "Name: GLIBC_" "" version "${version}")
      if(glibc_named STREQUAL "" OR version VERSION_GREATER glibc_named)
        string(APPEND failures "${exe} needs GLIBC_${version}, the .deb names libc6 (>= ${glibc_named})\n")
      endif()
    endforeach()
    # Run from where the package puts it.
    execute_process(COMMAND "${exe}" --help OUTPUT_VARIABLE usage ERROR_VARIABLE usage RESULT_VARIABLE status
                    TIMEOUT 30)
    if(NOT status EQUAL 0 OR NOT usage MATCHES "${program}")
      string(APPEND failures "${exe} --help ended with ${status}:\n${usage}\n")
    endif()
  endforeach()
  file(READ "${place}/share/doc/fieldroll/README.md" readme)
  if(NOT readme MATCHES "## Quick start" OR readme MATCHES "## Fuzzing|## Benchmark")
    string(APPEND failures "${place}/share/doc/fieldroll/README.md is not the user's README\n")
  endif()
endforeach()

# The manual pages as man shows them, in their usual sections, without a
# warning from the formatter.
find_program(MAN man)
if(MAN)
  foreach(page fieldroll fieldroll-inspect)
    set(ENV{MANWIDTH} 80)
    execute_process(COMMAND "${MAN}" --warnings -l "${work}/deb/usr/share/man/man1/${page}.1.gz"
                    OUTPUT_VARIABLE shown ERROR_VARIABLE warnings RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      string(APPEND failures "man -l ${page}.1.gz ended with ${status}:\n${warnings}\n")
    endif()
    foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES)
      if(NOT shown MATCHES "\n${section}\n")
        string(APPEND failures "${page}(1) has no ${section} section\n")
      endif()
    endforeach()
  endforeach()
else()
  message("man is missing (Debian's man-db): the manual pages were not rendered")
endif()

file(REMOVE_RECURSE "${work}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
