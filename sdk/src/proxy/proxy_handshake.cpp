/*
 * Builds the CONNECT request and classifies the proxy's reply from the bytes received so far.
 * ReadProxyReply keeps no state between calls, so its caller passes the reply from its first byte
 * each time; this way an end mark or status text split over two reads is still found.
 */
#include "proxy/proxy_handshake.h"

#include <cstring>
#include <string_view>

namespace vell {

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as `i + 2 < size` because `size - 2` would wrap around for inputs of 0 or 1 byte.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 upwards from being sign-extended over their neighbours' bits.
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(value >> 18) & 0x3F];
    text += kAlphabet[(value >> 12) & 0x3F];
    text += kAlphabet[(value >> 6) & 0x3F];
    text += kAlphabet[value & 0x3F];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
      value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(value >> 18) & 0x3F];
    text += kAlphabet[(value >> 12) & 0x3F];
    // Two bytes left give three characters and one '=', one byte left gives two characters and
    // "==": "ab" becomes "YWI=".
    text += rest == 2 ? kAlphabet[(value >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::string BuildConnectRequest(const std::string& address, int port, const std::string& user,
                                const std::string& password) {
  std::string request = "CONNECT " + address + ":" + std::to_string(port) + " HTTP/1.1\r\n";
  if (!user.empty() && !password.empty())
    request += "Proxy-Authorization: Basic " + Base64Encode(user + ":" + password) + "\r\n";
  request += "\r\n";
  return request;
}

ProxyReply ReadProxyReply(const char* data, size_t size, size_t* header_length) {
  if (size > kMaxProxyReplyHeader)
    size = kMaxProxyReplyHeader;
  const std::string_view received(data, size);
  const size_t end = received.find("\r\n\r\n");
  // At the size limit there is no room for more, so asking for more would never end.
  if (end == std::string_view::npos)
    return size < kMaxProxyReplyHeader ? ProxyReply::kNeedMore : ProxyReply::kRefused;
  const std::string_view header = received.substr(0, end + 4);
  *header_length = header.size();
  // Searches the header alone, so the phrase in the bytes after it does not count. "200 OK" lacks
  // the phrase and is refused.
  return header.find("200 Connection established") != std::string_view::npos
             ? ProxyReply::kEstablished
             : ProxyReply::kRefused;
}

}  // namespace vell
