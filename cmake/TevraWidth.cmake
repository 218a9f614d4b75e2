# What differs between the 32-bit and the 64-bit build, in one place: the
# machine the import libraries name, the Wine prefix the tests run in, the
# package folders of this width, and the .def each DLL links with.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TEVRA_WIDTH 64)
    set(TEVRA_DLLTOOL_MACHINE i386:x86-64)
    set(TEVRA_WINEARCH win64)
    # Both widths share one package: the 64-bit files go beside the 32-bit
    # ones, as Windows SDKs lay them out.
    set(TEVRA_WIDTH_SUBDIR /x64)
else()
    set(TEVRA_WIDTH 32)
    set(TEVRA_DLLTOOL_MACHINE i386)
    set(TEVRA_WINEARCH win32)
    set(TEVRA_WIDTH_SUBDIR "")
endif()

# The .def a DLL links and its import libraries are made from.  The files
# name the 32-bit stdcall decoration (name@bytes), which x64 code does not
# carry: there the names are the plain ones, so the 64-bit build uses a copy
# with the decoration taken off.  Names and ordinals stay the same.
function(tevra_def_for_width out source)
    if(TEVRA_WIDTH EQUAL 32)
        set(${out} ${source} PARENT_SCOPE)
        return()
    endif()
    get_filename_component(name ${source} NAME)
    set(plain ${CMAKE_BINARY_DIR}/def/${name})
    file(READ ${source} text)
    string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
    file(WRITE ${plain}.new "${text}")
    file(COPY_FILE ${plain}.new ${plain} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${out} ${plain} PARENT_SCOPE)
endfunction()
