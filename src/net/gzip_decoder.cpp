#include "net/gzip_decoder.h"

#include <algorithm>

namespace {

constexpr int gzipWindowBits = 16 + MAX_WBITS;  // 16: expect the gzip wrapper, not zlib's
constexpr std::size_t chunkSize = 64 * 1024;

}  // namespace

GzipDecoder::GzipDecoder() {
  initialised_ = usable_ = inflateInit2(&stream_, gzipWindowBits) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(&stream_);
}

bool GzipDecoder::decode(std::string_view input, std::string& output, std::size_t limit) {
  if (!usable_) return false;
  // zlib's interface is not const-correct; it never writes through next_in.
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  while (true) {
    if (output.size() >= limit) return false;
    const std::size_t start = output.size();
    const std::size_t room = std::min(chunkSize, limit - start);
    output.resize(start + room);
    stream_.next_out = reinterpret_cast<Bytef*>(output.data() + start);
    stream_.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    output.resize(start + room - stream_.avail_out);
    if (status == Z_STREAM_END) {
      if (stream_.avail_in == 0) return true;
      if (inflateReset(&stream_) != Z_OK) return usable_ = false;
      continue;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) return usable_ = false;
    // Done with this piece once zlib has taken all of it and had room to spare.
    if (stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    if (status == Z_BUF_ERROR && stream_.avail_out != 0) return true;
  }
}
