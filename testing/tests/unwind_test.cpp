// The build's compile and link flags keep every handler: an error that the
// code catches is caught in each build, and no program's unwind search
// table has an entry that shadows a function.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "brivane/testing/unwind_table.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// A thread writes to a WebSocket whose peer has closed its socket, as a
// peer that goes away does to the hub's writers; the write's error is
// thrown and caught in the writing thread.
TEST(Unwinding, AWriteToAClosedPeerThrowsAndIsCaughtInItsThread) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  std::thread peer([&] {
    tcp::socket socket(io);
    acceptor.accept(socket);
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept();
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    ws.next_layer().shutdown(tcp::socket::shutdown_both);
    ws.next_layer().close();
  });
  std::string caught;
  std::thread writer([&] {
    asio::io_context own;
    websocket::stream<boost::beast::tcp_stream> ws(own);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1", "/");
    const std::string text(1000, 'x');
    try {
      // The peer closes after the first message; a write soon fails.
      for (int i = 0; i < 1'000'000; ++i) ws.write(asio::buffer(text));
    } catch (const boost::system::system_error& e) {
      caught = e.code().message();
    } catch (const std::exception& e) {
      caught = e.what();
    }
  });
  writer.join();
  peer.join();
  EXPECT_FALSE(caught.empty());
}

// Every program of the build, and this one: none has an entry of no length
// in its search table (GNU ld drops them; lld 14 keeps those g++ writes for
// the empty cold parts of the functions it splits from -O2 on, which is why
// the build compiles without that split).
TEST(Unwinding, NoProgramsSearchTableHidesAFunction) {
  const std::filesystem::path programs[] = {"/proc/self/exe", BRIVANE_PROGRAMS};
  for (const auto& program : programs) {
    const auto scan = brivane::testing::unwind::scan(program);
    ASSERT_TRUE(scan) << program << ": " << scan.error();
    EXPECT_GT(scan->entries, 100u) << program;
    EXPECT_TRUE(scan->empty.empty()) << program << ": " << scan->empty.size() << " of " << scan->entries
                                     << " entries cover no code, and hide the code at their starts";
  }
}

}  // namespace
