# Applied to every target of the project through add_compile_options so that
# third-party code found by find_package is not affected.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wcast-align
                    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
                    # C++ only; the plug-ins are plain C.
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
                    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libFuzzer entry points and gtest macros trip these without value.
  add_compile_options(-Wno-gnu-zero-variadic-macro-arguments)
endif()
if(KESTROVA_WERROR)
  add_compile_options(-Werror)
endif()
