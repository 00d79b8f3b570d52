# Installs BUILD_DIR into a scratch prefix and moves it elsewhere, as a
# packager or a user's --prefix would, then builds the consumer project in
# SOURCE_DIR against it with the same compiler and flags, through CMake and
# through pkg-config, and runs both.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DFLAGS=... -P run.cmake
# With -DPROJECT_DIR=..., BUILD_DIR is first configured from that source
# tree with shared libraries (-DBUILD_SHARED_LIBS=ON, the libraries alone)
# and built; the consumers must then link the shared libraries, by their
# SONAMEs.
file(REMOVE_RECURSE ${WORK_DIR})
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}\n${err}")
  endif()
endfunction()
set(shared OFF)
if(PROJECT_DIR)
  set(shared ON)
  step(${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${BUILD_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON -DPAGEANALYZER_BUILD_TESTS=OFF
    -DPAGEANALYZER_BUILD_BENCH=OFF -DPAGEANALYZER_BUILD_CLI=OFF -DPAGEANALYZER_BUILD_PYTHON=OFF)
  step(${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4)
endif()

# Nothing of the prefix it was installed to may stay in the package.
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staging)
file(RENAME ${WORK_DIR}/staging ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

# The Python package, where it was built, comes with its type stubs.
file(GLOB python_package LIST_DIRECTORIES true ${prefix}/lib*/python*/*-packages/pageanalyzer)
if(python_package)
  foreach(file __init__.py __init__.pyi batch.py batch.pyi py.typed)
    if(NOT EXISTS ${python_package}/${file})
      message(FATAL_ERROR "the installed Python package has no ${file}: ${python_package}")
    endif()
  endforeach()
endif()

step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step(${WORK_DIR}/build/consumer)

# pkg-config finds the installed .pc files through PKG_CONFIG_PATH; their
# prefix is where they lie.
file(GLOB pc_dirs ${prefix}/*/pkgconfig ${prefix}/*/*/pkgconfig)
string(REPLACE ";" ":" pc_path "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "${pc_path}")
foreach(package pageanalyzer pageanalyzer-page)
  execute_process(COMMAND pkg-config --variable=prefix ${package} OUTPUT_VARIABLE pc_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${pc_prefix}" pc_prefix)
  if(NOT pc_prefix STREQUAL prefix)
    message(FATAL_ERROR "${package}.pc gives the prefix ${pc_prefix}, not ${prefix} where it lies")
  endif()
endforeach()
execute_process(COMMAND pkg-config --cflags --libs pageanalyzer-page RESULT_VARIABLE code
  OUTPUT_VARIABLE pc_flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "pkg-config pageanalyzer-page: ${err}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${FLAGS}")
step(${CXX} -std=c++20 ${extra_flags} ${SOURCE_DIR}/consumer.cpp -o ${WORK_DIR}/consumer-pkgconfig ${pc_flags})
list(GET pc_dirs 0 pc_dir)
get_filename_component(libdir ${pc_dir} DIRECTORY)
step(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer-pkgconfig)

if(shared)
  # Each library has its SONAME, what uses it needs it by that, and no
  # archive was installed to be linked instead.
  file(GLOB archives ${libdir}/*.a)
  if(archives)
    message(FATAL_ERROR "archives installed with shared libraries: ${archives}")
  endif()
  foreach(library pageanalyzer pageanalyzer_io pageanalyzer_page)
    set(file ${libdir}/lib${library}.so)
    execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic)
    if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.([0-9]+\\.[0-9]+)\\]")
      message(FATAL_ERROR "${file}: no versioned SONAME\n${dynamic}")
    endif()
    set(soname lib${library}.so.${CMAKE_MATCH_1})
    if(NOT EXISTS ${libdir}/${soname})
      message(FATAL_ERROR "${soname} not installed")
    endif()
    # The consumer calls the page pipeline and the analyzer; the page
    # pipeline calls the image files.
    set(users ${WORK_DIR}/build/consumer ${WORK_DIR}/consumer-pkgconfig)
    if(library STREQUAL "pageanalyzer_io")
      set(users ${libdir}/libpageanalyzer_page.so)
    endif()
    foreach(user ${users})
      execute_process(COMMAND readelf -d ${user} OUTPUT_VARIABLE needed)
      if(NOT needed MATCHES "\\(NEEDED\\)[^\n]*\\[${soname}\\]")
        message(FATAL_ERROR "${user} does not need ${soname}\n${needed}")
      endif()
    endforeach()
  endforeach()
  message("shared libraries with SONAMEs: ${libdir}")
endif()
