#include "net/page_receiver.h"

#include <charconv>
#include <utility>

#include "base/ascii.h"

namespace {

// The status code of "HTTP/<version> <code> [reason]", 0 when there is none.
int statusCode(std::string_view statusLine) {
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view rest = statusLine.substr(space + 1);
  int code = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
  return error == std::errc{} && end == rest.data() + 3 ? code : 0;
}

}  // namespace

bool PageReceiver::onHeaderLine(std::string_view line) {
  // Once the final header has ended, only the trailer lines of the one answer follow (the
  // proxy's answer to CONNECT never comes here: the request stage has it suppressed).
  if (headerDone_) return onTrailerLine(line);
  if (line.starts_with("HTTP/")) {  // a new answer: an interim one came before it
    startAnswer(statusCode(line));
    return true;
  }
  if (ascii::trimSpace(line).empty()) return onHeaderEnd();
  const auto colon = line.find(':');
  if (colon != std::string_view::npos)
    onHeaderField(ascii::trimSpace(line.substr(0, colon)),
                  ascii::trimSpace(line.substr(colon + 1)));
  return true;
}

void PageReceiver::startAnswer(int status) {
  status_ = status;
  headerDone_ = hasLocation_ = gzipCoded_ = refused_ = false;
  codings_ = 0;
  gzip_.reset();
  body_.clear();
}

void PageReceiver::onHeaderField(std::string_view name, std::string_view value) {
  if (ascii::equalsLowerCase(name, "location")) {
    hasLocation_ = hasLocation_ || !value.empty();
  } else if (ascii::equalsLowerCase(name, "content-encoding")) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      const std::string_view coding = ascii::trimSpace(value.substr(0, comma));
      if (!coding.empty()) {
        ++codings_;
        gzipCoded_ =
            ascii::equalsLowerCase(coding, "gzip") || ascii::equalsLowerCase(coding, "x-gzip");
      }
      value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
  }
}

bool PageReceiver::onHeaderEnd() {
  if (status_ >= 100 && status_ < 200) return true;  // the final answer is still to come
  headerDone_ = true;
  const bool alwaysRefused = status_ == 301 || status_ == 302 || status_ == 303;
  const bool refusedWithLocation = (status_ == 307 || status_ == 308) && hasLocation_;
  refused_ = alwaysRefused || refusedWithLocation;
  if (refused_) return false;
  // Only a body in gzip alone is decoded; stacked or other codings are kept as received.
  if (gzipCoded_ && codings_ == 1) gzip_.emplace();
  return true;
}

// A trailer line changes nothing of the page, whatever it holds ("HTTP/..." included).
bool PageReceiver::onTrailerLine(std::string_view line) {
  ++trailerLines_;
  trailerBytes_ += line.size();
  return !refused_ && !trailerBoundReached();
}

bool PageReceiver::onBodyPiece(std::string_view piece) {
  if (refused_) return false;
  if (gzip_) {
    if (gzip_->decode(piece, body_, bodyLimit_)) return true;
    // The decoder stops at the bound, or at damage, which keeps the body short of it.
    bodyCut_ = body_.size() >= bodyLimit_;
    return false;
  }
  const std::size_t room = bodyLimit_ - body_.size();
  if (piece.size() <= room) {
    body_.append(piece);
    return true;
  }
  body_.append(piece.substr(0, room));
  bodyCut_ = true;
  return false;
}

std::string PageReceiver::takeBody() {
  if (refused_) return {};
  return std::move(body_);
}
