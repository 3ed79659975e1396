// Hostile and broken clients: malformed and truncated telnet, endless
// subnegotiations, overlong lines, NUL floods, a client that never reads,
// a flood of connections sending garbage. The driver must keep serving
// everyone else.
#include <gtest/gtest.h>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/e2e/net_harness.h"

namespace {

constexpr int IAC = 255, WILL = 251, SB = 250, SE = 240, AO = 245, DM = 242;
constexpr int TTYPE = 24, NAWS = 31;

class NetHostile : public ::testing::Test {
  protected:
    live_driver driver;
    void TearDown() override { EXPECT_EQ(driver.stop(), 0) << driver.err(); }
};

TEST_F(NetHostile, TruncatedAndMalformedTelnet) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    // Each string is its own packet; sequences are cut at every place.
    const std::string packets[] = {
        "echo a" + iac({IAC}),
        iac({IAC}) + "\r\n", // IAC IAC across packets
        iac({IAC, WILL}),
        iac({TTYPE}), // WILL, then its option
        iac({IAC, SB, NAWS, 0}),
        iac({90, 0, 30, IAC}),
        iac({SE}),                               // a split NAWS
        iac({IAC, SB, 77, IAC, 17, 1, IAC, SE}), // IAC x inside SB: dropped
        iac({IAC, 17, IAC, 249, IAC, 247}),      // commands nobody asked for
        iac({IAC, SB, IAC, SE}),                 // an empty subnegotiation
        "echo b\r\n",
    };
    for (const std::string &p : packets)
        c.send(p);
    // Packets may be read together, so replies and answers may interleave.
    std::string got = c.read_until("echo [b] 1\r\n");
    EXPECT_NE(got.find("echo [a\xff] 2\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(iac({IAC, SB, TTYPE, 1, IAC, SE})), std::string::npos) << got;
    c.send("term\r\n");
    EXPECT_TRUE(c.expect(" 90 30\r\n"));
    c.send("subopt\r\n");
    EXPECT_TRUE(c.expect("subopt []\r\n"));
}

TEST_F(NetHostile, EndlessSubnegotiationsAreCut) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    // Zero bytes of an unknown option's data read as "I".
    c.send(iac({IAC, SB, 200, 0, 65, IAC, SE}) + "subopt\r\n");
    EXPECT_TRUE(c.expect("subopt [\xc8IA]\r\n"));
    // 200 KB inside one subnegotiation: only the first 56 bytes are kept,
    // and nothing of it becomes input.
    std::string flood = iac({IAC, SB, 200}) + std::string(200000, 'A');
    c.send(flood);
    c.send(iac({IAC, SE}) + "subopt\r\n");
    EXPECT_TRUE(c.expect("subopt [\xc8" + std::string(55, 'A') + "]\r\n"));
    c.send("echo fine\r\n");
    EXPECT_TRUE(c.expect("echo [fine] 4\r\n"));
}

TEST_F(NetHostile, LinesLongerThanTheInputBufferAreDropped) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send(std::string(5000, 'x'));
    c.send("\r\necho after\r\n");
    std::string got = c.read_until("echo [after] 5\r\n");
    EXPECT_NE(got, "");
    // A piece of the overlong line taken as a command would be refused.
    EXPECT_EQ(got.find("What?"), std::string::npos) << "the overlong line reached the object";
    // A flood of NUL bytes is skipped.
    c.send(std::string(10000, '\0') + "echo z\r\n");
    EXPECT_TRUE(c.expect("echo [z] 1\r\n"));
}

TEST_F(NetHostile, AbortOutputIsAnsweredWithUrgentData) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    int one = 1;
    setsockopt(c.fd(), SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    c.send(iac({IAC, AO}));
    EXPECT_TRUE(c.expect(iac({IAC, DM})));
    c.send("echo on\r\n");
    EXPECT_TRUE(c.expect("echo [on] 2\r\n"));
}

TEST_F(NetHostile, AClientThatNeverReadsDoesNotHoldUpOthers) {
    net_client sink(driver.telnet_port), b(driver.telnet_port);
    ASSERT_TRUE(sink.login("sink"));
    ASSERT_TRUE(b.login("bob"));
    // 8 MB for a client that reads none of it: its buffer fills, the rest
    // is dropped, and the driver goes on.
    sink.send("spam 8000\r\n");
    for (int i = 0; i < 20; i++) {
        b.send("echo " + std::to_string(i) + "\r\n");
        ASSERT_TRUE(b.expect("echo [" + std::to_string(i) + "]")) << i;
    }
    sink.send("echo late\r\n");
    b.send("stat\r\n");
    EXPECT_TRUE(b.expect("stat users 2 "));
}

TEST_F(NetHostile, ATerminalTypeThatDestructsTheLogin) {
    net_client evil(driver.telnet_port);
    ASSERT_TRUE(evil.expect("Name: "));
    // The rest of the packet must not be read on behalf of a record that
    // is gone.
    evil.send(iac({IAC, SB, TTYPE, 0}) + "evil" + iac({IAC, SE}) + "more input\r\n" +
              iac({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}));
    EXPECT_TRUE(evil.wait_closed());
    net_client next(driver.telnet_port);
    EXPECT_TRUE(next.login("next"));
}

TEST_F(NetHostile, AThousandConnectionsSendingGarbage) {
    net_client honest(driver.telnet_port);
    ASSERT_TRUE(honest.login("honest"));
    std::vector<std::unique_ptr<net_client>> flood;
    uint32_t seed = 12345;
    auto garbage = [&seed](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            unsigned char c = static_cast<unsigned char>(seed >> 16);
            // Plenty of IAC and subnegotiation starts among the noise.
            if (c % 7 == 0) c = 255;
            if (c % 11 == 0) c = 250;
            s += static_cast<char>(c);
        }
        return s;
    };
    for (int i = 0; i < 1000; i++) {
        flood.push_back(std::make_unique<net_client>(driver.telnet_port));
        ASSERT_TRUE(flood.back()->connected()) << i;
        flood.back()->send(garbage(300));
        if (i % 50 == 0) {
            honest.send("echo " + std::to_string(i) + "\r\n");
            ASSERT_TRUE(honest.expect("echo [" + std::to_string(i) + "]")) << i;
        }
    }
    for (int round = 0; round < 3; round++) {
        for (auto &c : flood)
            c->send(garbage(100));
        honest.send("echo round\r\n");
        ASSERT_TRUE(honest.expect("echo [round] 5\r\n"));
    }
    honest.send("stat\r\n");
    EXPECT_TRUE(honest.expect("stat users "));
    flood.clear();
    // Every dropped connection is closed; only the honest user is left.
    bool alone = false;
    for (int tries = 0; tries < 200 && !alone; tries++) {
        honest.send("stat\r\n");
        std::string s = honest.read_until("master_net_dead");
        alone = s.find("stat users 1 ") != std::string::npos;
    }
    EXPECT_TRUE(alone);
    EXPECT_TRUE(driver.alive());
}

} // namespace
