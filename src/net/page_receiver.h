// Turns the header lines and body pieces of one answer into the page body: refuses redirects,
// undoes a gzip coding and keeps at most a bounded number of bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/gzip_decoder.h"

class PageReceiver {
 public:
  explicit PageReceiver(std::size_t bodyLimit) : bodyLimit_(bodyLimit) {}

  // One header line as received ("HTTP/..." status lines included, line ending included);
  // false once the answer is a refused redirect.
  bool onHeaderLine(std::string_view line);
  // One piece of the body as received; false once no more of it can be kept.
  bool onBodyPiece(std::string_view piece);
  // What was kept: the body read so far, decoded; empty after a refused redirect.
  std::string takeBody();

  // What the answer turned out to be, for the diagnostics.
  bool refusedRedirect() const { return refused_; }
  bool decodesGzip() const { return gzip_.has_value(); }

 private:
  void startAnswer(int status);
  void onHeaderField(std::string_view name, std::string_view value);
  bool onHeaderEnd();

  std::size_t bodyLimit_;
  int status_ = 0;
  bool headerDone_ = false;
  bool hasLocation_ = false;
  int codings_ = 0;
  bool gzipCoded_ = false;
  bool refused_ = false;
  std::optional<GzipDecoder> gzip_;
  std::string body_;
};
