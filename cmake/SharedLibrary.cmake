# qk_shared_library(TARGET NAME DEF_FILE FOLDER): a library FOLDER/NAME.dll or FOLDER/NAME.so that exports
# the functions of a module-definition file under their plain names, and nothing else.
function(qk_shared_library target name def_file folder)
    cmake_path(ABSOLUTE_PATH def_file)
    add_library(${target} SHARED)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX lib OUTPUT_NAME ${name}
        RUNTIME_OUTPUT_DIRECTORY ${folder} LIBRARY_OUTPUT_DIRECTORY ${folder})

    if(WIN32)
        target_sources(${target} PRIVATE ${def_file})
        target_link_options(${target} PRIVATE LINKER:--kill-at,--disable-stdcall-fixup)
        # Callers link against decorated names, which the linker's own import library lacks.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def_file} --dllname ${name}.dll
                --output-lib $<TARGET_LINKER_FILE:${target}>)
        return()
    endif()

    file(STRINGS ${def_file} exports REGEX "^ +[A-Za-z0-9_]+")
    list(TRANSFORM exports REPLACE "@.*" "")
    list(JOIN exports ";\n" exports)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n${exports};\n  local: *;\n};\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    target_link_options(${target} PRIVATE LINKER:--version-script=${script},-Bsymbolic-functions)
endfunction()
