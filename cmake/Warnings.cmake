# Applied to every target of the project through add_compile_options so that
# third-party code found by find_package is not affected.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wold-style-cast -Wcast-align -Woverloaded-virtual
                    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libFuzzer entry points and gtest macros trip these without value.
  add_compile_options(-Wno-gnu-zero-variadic-macro-arguments)
endif()
if(KESTROVA_WERROR)
  add_compile_options(-Werror)
endif()
