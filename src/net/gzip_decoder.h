// Streaming gzip decoding with zlib, for a body that arrives in pieces.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Appends what `input` decodes to onto `output`, which never grows beyond `limit` bytes.
  // Members that follow one another are decoded in turn. False once more input can add
  // nothing: the stream is damaged, or `output` has reached `limit`.
  bool decode(std::string_view input, std::string& output, std::size_t limit);

 private:
  z_stream stream_{};
  bool initialised_ = false;  // inflateEnd is owed
  bool usable_ = false;       // initialised and not yet damaged
};
