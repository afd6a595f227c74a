# cmake -DNM=nm -DPANORAMA=a -DCODEC=a -DSHARED=so -P CheckSymbols.cmake
# Holds the libraries to their promises: self-contained, no platform allocator or maths, only public names exported.

function(forbid library nm_options promise forbidden allowed)
  execute_process(COMMAND ${NM} --print-file-name ${nm_options} ${library} OUTPUT_VARIABLE listing
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  list(FILTER lines INCLUDE REGEX "${forbidden}")
  list(FILTER lines EXCLUDE REGEX "${allowed}")
  if(lines)
    list(JOIN lines "\n" report)
    message(FATAL_ERROR "${promise}:\n${report}")
  endif()
endfunction()

set(nothing "^$")
set(allocator " (malloc|calloc|realloc|free|aligned_alloc|posix_memalign|strdup|_Zn[wa]m.*|_Zd[la]Pv.*)$")
set(maths " (a?(sin|cos|tan)h?|sincos|atan2|exp2?|log(2|10)?|pow|sqrt|cbrt|hypot|fmod|l?l?round)f?$")

forbid(${PANORAMA} "" "The panorama library must not know the codec" " [^ ]*(kvr_sqc_|kavrin_StillCodec)[^ ]*$" ${nothing})
forbid(${CODEC} "" "The codec must not know the panorama library" " [^ ]*(kvr_swp_|kavrin_WideShot)[^ ]*$" ${nothing})
foreach(library ${PANORAMA} ${CODEC})
  forbid(${library} --undefined-only "Memory comes from the work buffer alone" ${allocator} ":(std_files|jpeg_target)\\.cpp\\.o:")
  forbid(${library} --undefined-only "Maths comes from RawDouble, which is the same on every platform" ${maths} ${nothing})
endforeach()
forbid(${SHARED} "--dynamic;--defined-only" "Only the public names are exported" "."
       " (Java_com_norvik_|kavrin_WideShot_|kavrin_StillCodec_)[^ ]*$")
