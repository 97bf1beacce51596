# Warnings for every target of the project (not for generated or third-party code).
add_compile_options(-Wall -Wextra -Wformat=2)
