set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -Wshadow -Wvla -Wno-missing-field-initializers -Wno-psabi)
if(PROJECT_IS_TOP_LEVEL)
  add_compile_options(-Werror)
endif()

# Fused multiply-adds would make Arm's results differ from x86-64's.
add_compile_options(-ffp-contract=off)

add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections)

# SSE4.2 is the floor of Android's x86-64 ABI, and the nearest match to the NEON that every 64-bit Arm has.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-march=x86-64-v2)
endif()

if(WIDECAPTURE_SANITIZE)
  add_compile_options(-fsanitize=${WIDECAPTURE_SANITIZE} -fno-sanitize=vptr,function -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${WIDECAPTURE_SANITIZE})
endif()
if(WIDECAPTURE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
