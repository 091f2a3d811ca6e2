# The encoder: one concern per file (the rest are headers beside them).
list(APPEND DALMER_SOURCES
  encoder/encoder_params.cpp
  encoder/header_writer.cpp
  encoder/compress.cpp
  encoder/host_encoder.cpp
  encoder/stream_encoder.cpp
)

# Caps the encoder's block coder at one variant wherever the CPU has it
# (portable, avx2 or avx512; empty: the best the CPU has), so that tests can
# run each on a CPU that has a better one.
set(DALMER_ENCODER_VARIANT "" CACHE STRING
  "Highest encoder block coder to run: portable, avx2 or avx512 (empty: the best the CPU has)")
if(DALMER_ENCODER_VARIANT)
  set(_dalmer_encoder_variants portable avx2 avx512)
  list(FIND _dalmer_encoder_variants "${DALMER_ENCODER_VARIANT}" _dalmer_encoder_forced)
  if(_dalmer_encoder_forced LESS 0)
    message(FATAL_ERROR "DALMER_ENCODER_VARIANT must be portable, avx2 or avx512, not '${DALMER_ENCODER_VARIANT}'")
  endif()
  set_source_files_properties(encoder/compress.cpp encoder/host_encoder.cpp
    PROPERTIES COMPILE_DEFINITIONS DALMER_ENCODER_FORCED_VARIANT=${_dalmer_encoder_forced})
endif()
