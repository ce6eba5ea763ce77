# Warnings apply to the project's own targets; third-party headers come in as system includes.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
                    -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2)
if(TORVA_WERROR)
  add_compile_options(-Werror)
endif()
