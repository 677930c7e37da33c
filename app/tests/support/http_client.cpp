// The web tests' HTTP client over Beast.
#include "http_client.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace brivane::testing {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

// Makes one HTTP/1.1 exchange on a connection of its own and blocks until the answer is in.
// Failing to connect, write or read throws, so a test sees it as an exception and not as a
// response.
ClientResponse http_call(unsigned short port, bhttp::verb method, std::string target,
                         std::map<std::string, std::string> headers, std::string body) {
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> req{method, target, 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty()) req.body() = std::move(body);
  // Derives the length header from the body, so it has to come after the body is set.
  req.prepare_payload();
  stream.expires_after(std::chrono::seconds(30));
  bhttp::write(stream, req);
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Beast's default limit for a response body is far smaller and would fail large downloads.
  parser.body_limit(256 * 1024 * 1024);
  // An answer to HEAD may state a length but carries no body; without this the read would wait for
  // bytes that never come.
  parser.skip(method == bhttp::verb::head);
  bhttp::read(stream, buffer, parser);
  boost::beast::error_code ec;
  // The answer is already complete, so an error here, such as a connection the server has closed,
  // is ignored.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return parser.release();
}

}  // namespace brivane::testing
