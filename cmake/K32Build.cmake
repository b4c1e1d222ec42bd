# How a tree of this project is compiled and linked: through the compiler
# cache, with a fast linker, with the sanitizers the tree is for, and with the
# lighter code generation of the test programs. The scripts (scripts/test and
# the three it runs) pick the tree's kind; a plain `cmake -B build` gets the
# program's own build with whatever of ccache and mold is installed.

# --- Compiler cache ----------------------------------------------------------
# Every compile goes through ccache when it is installed. The cache is keyed
# on paths relative to the source folder (base_dir), and the debug
# information names the source folder ".", so a clone in another folder (CI
# clones each submission afresh) finds what an earlier build compiled.
option(K32_CCACHE "Compile through ccache when it is installed" ON)
find_program(K32_CCACHE_PROGRAM ccache)
if(K32_CCACHE AND K32_CCACHE_PROGRAM)
  set(k32_launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${K32_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${k32_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${k32_launcher})
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()

# --- Linker --------------------------------------------------------------------
# The suite links some forty programs; mold (or else lld) links them several
# times faster than the system's ld.
option(K32_FAST_LINKER "Link with mold, or lld, when one is installed" ON)
if(K32_FAST_LINKER)
  find_program(K32_MOLD ld.mold)
  find_program(K32_LLD ld.lld)
  if(K32_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(K32_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# --- Sanitizers ----------------------------------------------------------------
# address,undefined (scripts/test-sanitizers, scripts/fuzz) or thread
# (scripts/test-tsan). Any report stops the process: a check that only
# printed would let the test pass.
set(K32_SANITIZE "" CACHE STRING "Sanitizers of this tree: address,undefined or thread; empty for none")
if(K32_SANITIZE)
  add_compile_options(-fsanitize=${K32_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${K32_SANITIZE})
  if(K32_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The shared libraries refuse undefined symbols when they are linked, so a
# missing function shows at build time and not when the program loads them.
# Under clang's sanitizers their runtime lives in the executable and only
# comes in when the library is loaded, so the check cannot be made there.
if(K32_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(K32_SHARED_NO_UNDEFINED "")
else()
  set(K32_SHARED_NO_UNDEFINED LINKER:--no-undefined)
endif()

# A shared library that the program loads by name exports only what its
# version script lists: its sources are compiled with hidden visibility, and
# the script keeps the statically linked code local too.
function(k32_exports_only target map)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE
    LINKER:--version-script=${map}
    ${K32_SHARED_NO_UNDEFINED})
endfunction()

# --- Test programs -------------------------------------------------------------
# The tests' own code (the libraries and programs they test keep the tree's
# flags) is compiled without optimisation and with line tables only: it runs
# little and compiles two to three times faster, and a failure's stack still
# names its lines. Empty keeps the tree's flags.
set(K32_TEST_CODE_FLAGS "-O0 -g1" CACHE STRING "Compile flags of the test programs' own sources")
separate_arguments(K32_TEST_CODE_OPTIONS UNIX_COMMAND "${K32_TEST_CODE_FLAGS}")
