# The encoder: one concern per file (the rest are headers beside them).
list(APPEND DALMER_SOURCES
  encoder/encoder_params.cpp
  encoder/header_writer.cpp
  encoder/compress.cpp
  encoder/host_encoder.cpp
  encoder/stream_encoder.cpp
)
