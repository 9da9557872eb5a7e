# The 32-bit preload library runs inside the game's i386 runner, not in the program, so it is not
# built with the program's flags. Before glibc 2.34 dlsym lived in libdl.so.2, which the game need
# not load, so the library asks for it itself (today it is an empty compatibility stub).
#
# The compilers of several distributions turn on stack protection, fortified calls or 64-bit file
# offsets by default; each makes the library call other functions of the C library, some of a
# newer glibc than the players' oldest (__stack_chk_fail and the *_chk calls need GLIBC_2.4). The
# flags that decide which functions it calls are therefore pinned, after whatever the compiler
# brings of its own.
#
# Builds the library from SOURCE into OUTPUT. COMPILER_DEFAULTS stand for flags that a compiler
# applies by default, and come first as those do.
function(vm_add_preload_library output source)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "COMPILER_DEFAULTS")
    set(pinned -fno-stack-protector -U_FORTIFY_SOURCE -U_FILE_OFFSET_BITS -U_TIME_BITS)
    set(warnings -Wall -Wextra)
    if(VM_WERROR)
        list(APPEND warnings -Werror)
    endif()
    get_filename_component(folder ${output} DIRECTORY)
    get_filename_component(name ${output} NAME)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_C_COMPILER} ${ARG_COMPILER_DEFAULTS} -m32 -std=c11 -O2 ${warnings}
                ${pinned} -shared -fPIC -Wl,-soname,libgm_wmclass.so
                -o ${output} ${source} -Wl,--no-as-needed -l:libdl.so.2
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/PreloadLibrary.cmake
        COMMENT "Building the 32-bit preload library ${name}"
        VERBATIM)
endfunction()
