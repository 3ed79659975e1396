// The status efuns that need a connected user: tracing the user's
// evaluations (with the master's consent, and with a prefix that picks the
// objects), and the traffic counters of the configured ports.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/net_harness.h"

namespace {

class NetStatus : public ::testing::Test {
  protected:
    live_driver driver;
    void TearDown() override { EXPECT_EQ(driver.stop(), 0) << driver.err(); }
};

// Everything up to and including the answer of one command.
std::string command(net_client &c, const std::string &line, const std::string &answer) {
    c.send(line + "\r\n");
    bool ok = false;
    std::string got = c.read_until(answer, &ok);
    EXPECT_TRUE(ok) << "no " << answer << " after " << line << "; got: " << c.pending();
    return got;
}

TEST_F(NetStatus, TraceShowsTheUsersCallsWhileTheMasterAllows) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    command(c, "trace 1", "trace 0\r\n");
    // The next line's call of process_input is traced for this user.
    std::string traced = command(c, "echo x", "echo [x] 1\r\n");
    EXPECT_NE(traced.find("*** "), std::string::npos) << traced;
    EXPECT_NE(traced.find("Call direct "), std::string::npos) << traced;
    EXPECT_NE(traced.find("process_input"), std::string::npos) << traced;

    // A prefix that no object's name starts with traces nothing.
    command(c, "prefix /nowhere", "prefix 0\r\n");
    traced = command(c, "echo y", "echo [y] 1\r\n");
    EXPECT_EQ(traced.find("*** "), std::string::npos) << traced;
    // The player's own prefix, given without its "/", is stored without it too.
    command(c, "prefix obj/player", "prefix \"/nowhere\"\r\n");
    traced = command(c, "echo z", "echo [z] 1\r\n");
    EXPECT_NE(traced.find("Call direct "), std::string::npos) << traced;
    command(c, "prefix none", "prefix \"/obj/player\"\r\n");
    command(c, "prefix none", "prefix 0\r\n");

    command(c, "trace 0", "trace 1\r\n");
    traced = command(c, "echo w", "echo [w] 1\r\n");
    EXPECT_EQ(traced.find("*** "), std::string::npos) << traced;
}

TEST_F(NetStatus, AMasterThatRefusesKeepsTheTraceOff) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    command(c, "notrace off", "trace allowed 0\r\n");
    command(c, "trace 1", "trace -1\r\n");
    command(c, "prefix /obj", "prefix 0\r\n");
    std::string traced = command(c, "echo x", "echo [x] 1\r\n");
    EXPECT_EQ(traced.find("*** "), std::string::npos) << traced;
    // Allowed again: nothing had been set meanwhile.
    command(c, "notrace on", "trace allowed 1\r\n");
    command(c, "trace 0", "trace 0\r\n");
    command(c, "prefix none", "prefix 0\r\n");
}

// Every trace bit, for a body whose catch_tell passes text on: traced
// arguments and results reach the user through catch_tell, which is not
// traced in turn (that would print its own argument again, without end).
// The user leaves while tracing; the next user is not traced for it.
TEST_F(NetStatus, EveryTraceBitThroughCatchTellAndAUserWhoLeaves) {
    {
        net_client c(driver.telnet_port);
        ASSERT_TRUE(c.login("alice"));
        command(c, "trace 255", "trace 0\r\n");
        // The answer itself is traced on its way; the prompt comes last.
        std::string traced = command(c, "echo x", "echo [x] 1\r\n");
        traced += c.read_until("[alice]> ");
        EXPECT_NE(traced.find("Call direct "), std::string::npos) << traced;
        EXPECT_NE(traced.find(" with 1 arguments: "), std::string::npos) << traced;
        EXPECT_NE(traced.find(" with value: "), std::string::npos) << traced;
        command(c, "prefix /obj", "prefix 0\r\n");
        c.send("quit\r\n");
        EXPECT_TRUE(c.wait_closed());
    }
    net_client d(driver.telnet_port);
    ASSERT_TRUE(d.login("bob"));
    std::string got = command(d, "echo x", "echo [x] 1\r\n");
    EXPECT_EQ(got.find("*** "), std::string::npos) << got;
    command(d, "trace 0", "trace 0\r\n");
    command(d, "prefix none", "prefix 0\r\n");
}

TEST_F(NetStatus, NetworkStatsCountEveryConfiguredPort) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    std::string text = command(c, "netstat", "ns end\r\n");
    std::map<std::string, long> stats;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find("ns ");
        size_t eq = line.find(" = ");
        if (start == std::string::npos || eq == std::string::npos) continue;
        stats[line.substr(start + 3, eq - start - 3)] = std::stol(line.substr(eq + 3));
    }
    // Eight totals and four counters for each of the four ports.
    EXPECT_EQ(stats.size(), 24u) << text;
    for (int port : {driver.telnet_port, driver.mud_port, driver.ascii_port, driver.binary_port})
        for (const char *kind :
             {"incoming packets", "incoming volume", "outgoing packets", "outgoing volume"})
            EXPECT_EQ(stats.count(std::string(kind) + " port " + std::to_string(port)), 1u)
                << kind << " of port " << port;
    std::string telnet = " port " + std::to_string(driver.telnet_port);
    EXPECT_GT(stats["incoming packets" + telnet], 0);
    EXPECT_GE(stats["incoming volume" + telnet], stats["incoming packets" + telnet]);
    EXPECT_GT(stats["outgoing packets" + telnet], 0);
    EXPECT_GE(stats["incoming packets total"], stats["incoming packets" + telnet]);
    EXPECT_EQ(stats["incoming packets port " + std::to_string(driver.mud_port)], 0);
}

} // namespace
