# cmake -DROOT=dir -DSOURCE=path/below/root -DTWIN=file -P DeriveTwin.cmake
# Writes the codec's copy of a foundation file. Diagnostics and debuggers lead back to the source.
file(READ ${ROOT}/${SOURCE} text)
string(REPLACE "kvr_swp_" "kvr_sqc_" text "${text}")
file(WRITE ${TWIN} "#line 1 \"${SOURCE}\"\n${text}")
