// Turns the header lines and body pieces of one answer into the page body: refuses redirects,
// undoes a gzip coding, keeps at most a bounded number of bytes and takes at most a bounded
// number of trailer lines after the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/gzip_decoder.h"

// What the receiver takes after the final answer's header (a chunked body's trailer lines).
// libcurl keeps every such line it hands over, so the bound holds its memory too.
struct TrailerBound {
  std::size_t Lines = 0;
  std::size_t Bytes = 0;
};

class PageReceiver {
 public:
  PageReceiver(std::size_t bodyLimit, TrailerBound trailerBound)
      : bodyLimit_(bodyLimit), trailerBound_(trailerBound) {}

  // One header line as received ("HTTP/..." status lines included, line ending included);
  // false once the answer is a refused redirect, or once the lines after the final header
  // pass the trailer bound (the body read so far is kept, as at the body bound).
  bool onHeaderLine(std::string_view line);
  // One piece of the body as received; false once no more of it can be kept.
  bool onBodyPiece(std::string_view piece);
  // What was kept: the body read so far, decoded; empty after a refused redirect.
  std::string takeBody();

  // What the answer turned out to be, for the diagnostics.
  bool refusedRedirect() const { return refused_; }
  bool decodesGzip() const { return gzip_.has_value(); }
  // Whether more of the body came than the bound keeps.
  bool bodyCut() const { return bodyCut_; }
  // The lines after the final header, and their bytes, the one past the bound included.
  std::size_t trailerLines() const { return trailerLines_; }
  std::size_t trailerBytes() const { return trailerBytes_; }
  bool trailerBoundReached() const {
    return trailerLines_ > trailerBound_.Lines || trailerBytes_ > trailerBound_.Bytes;
  }

 private:
  void startAnswer(int status);
  void onHeaderField(std::string_view name, std::string_view value);
  bool onHeaderEnd();
  bool onTrailerLine(std::string_view line);

  std::size_t bodyLimit_;
  TrailerBound trailerBound_;
  int status_ = 0;
  bool headerDone_ = false;
  bool hasLocation_ = false;
  int codings_ = 0;
  bool gzipCoded_ = false;
  bool refused_ = false;
  bool bodyCut_ = false;
  std::size_t trailerLines_ = 0;
  std::size_t trailerBytes_ = 0;
  std::optional<GzipDecoder> gzip_;
  std::string body_;
};
