#pragma once
// A gzip stream inflated by zlib, for the tests of the gzipped outputs.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace stl2wrl::testing {

struct Inflated {
  std::string text;
  bool whole = false;  // the stream ended with its trailer, and nothing after it
};

// zlib's own inflate, with the gzip wrapper; up to the first fault.
inline Inflated inflate_gzip(const std::string& gzip) {
  constexpr int kGzipOnly = 15 + 16;
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, kGzipOnly), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = uInt(gzip.size());
  Inflated out;
  char chunk[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_SYNC_FLUSH);
    out.text.append(chunk, sizeof chunk - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // all read, no trailer yet
  }
  out.whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return out;
}

}  // namespace stl2wrl::testing
