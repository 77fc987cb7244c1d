// The JSON text encoder on arbitrary bytes: its output is one valid JSON string with no raw
// control byte, U+2028 or U+2029, decodes to the input with each ill-formed byte as U+FFFD, and
// is as long as jsonStringLength measures it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "alfred_response.h"
#include "support/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string encoded;
  appendJsonString(encoded, input);
  if (encoded.size() != jsonStringLength(input)) abort();
  for (const char c : encoded) {
    if (static_cast<unsigned char>(c) < 0x20) abort();
  }
  if (encoded.find("\xE2\x80\xA8") != std::string::npos ||
      encoded.find("\xE2\x80\xA9") != std::string::npos)
    abort();
  namespace json = testsupport::json;
  const auto decoded = json::readString(encoded, {.strict = true, .compact = true});
  if (!decoded || json::toUtf8(*decoded) != json::replaceIllFormed(input)) abort();
  return 0;
}
