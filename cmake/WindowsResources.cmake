# tavolsk_windows_resources(TARGET DESCRIPTION "text" [MANIFEST file])
#
# Gives a Windows program the project's icon (resources/tavolsk.ico) and a
# version resource with the project's version, and, if one is named, its
# manifest.  The .rc is generated into the build tree, so the version is
# typed once, in project() at the top.
#
# Traps:
#   - A program has one manifest: a target that already compiles an
#     RT_MANIFEST of its own must not be given MANIFEST here too, or the
#     link fails on a duplicate resource.
#   - The icon is resource 1, and it is the lowest-numbered one: Explorer
#     shows that one, and the windows load it by that number.
#   - The texts are UTF-8; the generated .rc says so (code_page 65001), or
#     windres would take them as Windows-1252.

# At file scope: CMake takes a language only there, not in a function.
enable_language(RC)

set(TAVOLSK_RESOURCES_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/WindowsResources.rc.in)
set(TAVOLSK_ICON ${CMAKE_CURRENT_LIST_DIR}/../resources/tavolsk.ico)

function(tavolsk_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;MANIFEST" "")
    if(NOT ARG_DESCRIPTION)
        message(FATAL_ERROR "tavolsk_windows_resources(${target}): DESCRIPTION is required")
    endif()

    # FILEVERSION wants four numbers; project(VERSION 1.0) leaves the
    # others empty.
    foreach(part MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            set(RC_VERSION_${part} 0)
        else()
            set(RC_VERSION_${part} ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    set(RC_VERSION_TEXT ${PROJECT_VERSION})
    set(RC_DESCRIPTION ${ARG_DESCRIPTION})
    set(RC_NAME ${target})
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(output_name)
        set(RC_NAME ${output_name})
    endif()
    get_filename_component(RC_ICON ${TAVOLSK_ICON} ABSOLUTE)
    # windres reads the icon and the manifest, but nothing tells the build
    # so: without these a changed one is not compiled in.
    set(read_by_rc ${RC_ICON})
    set(RC_MANIFEST_LINE "")
    if(ARG_MANIFEST)
        get_filename_component(manifest ${ARG_MANIFEST} ABSOLUTE)
        set(RC_MANIFEST_LINE "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
        list(APPEND read_by_rc ${manifest})
    endif()

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
    configure_file(${TAVOLSK_RESOURCES_TEMPLATE} ${rc} @ONLY)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${read_by_rc})
    target_sources(${target} PRIVATE ${rc})
endfunction()
