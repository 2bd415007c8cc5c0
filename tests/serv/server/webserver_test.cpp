// The server's elapsed-time text and its command line, without a listener.
#include "server/webserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text is ten characters wide with the hours padded on the left: 3725 seconds are 1 hour, 2
// minutes and 5 seconds, and 360000 are 100 hours. A negative time shows as zero.
TEST(WebServer, FormatElapsed) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {
      {0, "   0:00:00"}, {59, "   0:00:59"}, {3725, "   1:02:05"}, {360000, " 100:00:00"},
      {-5, "   0:00:00"},
  };
  for (const auto& c : cases) {
    char text[16];
    WebServer::formatElapsed(c.seconds, text);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
}

// Ports from 80 to 65535 are accepted, option names are case-sensitive, and an option lacking its
// value is refused. A port of -1 in the table means that the port is not checked.
TEST(WebServer, CommandLine) {
  const struct {
    std::vector<std::string> args;
    int accepted;
    int port;
  } cases[] = {
      {{"-port", "80"}, 1, 80},
      {{"-port", "65535"}, 1, 65535},
      {{"-port", "79"}, 0, -1},
      {{"-port", "65536"}, 0, -1},
      {{"-port"}, 0, -1},
      {{"-Port", "80"}, 0, -1},
      {{"-onethread"}, 1, -1},
      {{"-ipaddress"}, 0, -1},
      {{"-pool"}, 0, -1},
      {{"-pool", "-1,0,vrnkwebservertest,64"}, 0, -1},
      {{"-pool", "16,0,vrnkwebservertest,64"}, 0, -1},
  };
  for (const auto& c : cases) {
    WebServer server{CKZLString("test server")};
    // Built like the argv of main, program name first and a null pointer last; the null is left
    // out of the count.
    std::vector<char*> argv{const_cast<char*>("vrnksrvr")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(server.parseArgs(int(argv.size()) - 1, argv.data()), c.accepted) << c.args[0];
    if (c.port >= 0) EXPECT_EQ(server.getPort(), c.port);
  }
}

}  // namespace
