// The other port kinds (MUD, ascii, binary) and the master's connect apply
// with its bad answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/net_harness.h"

namespace {

class NetPorts : public ::testing::Test {
  protected:
    live_driver driver;
    void TearDown() override { EXPECT_EQ(driver.stop(), 0) << driver.err(); }
};

TEST_F(NetPorts, AMudPeerSendsFramedValues) {
    net_client peer(driver.mud_port);
    ASSERT_TRUE(peer.expect("peer ready\r\n"));
    struct {
        std::string text, answer;
    } cases[] = {
        {"123", "got 123\r\n"},
        {"-2147483648", "got -2147483648\r\n"},
        {"\"hi\\\"there\"", "got \"hi\"there\"\r\n"}, // the printer shows no escapes
        {"({1,\"two\",})", "\"two\""},
        {"([\"k\":({}),])", "\"k\""},
        {"1.5e+2", "got 150.000000\r\n"},
        // Text that does not parse is the undefined zero.
        {"({1,2", "got 0\r\n"},
        {"\"open", "got 0\r\n"},
        {"-x", "got 0\r\n"},
    };
    for (const auto &k : cases) {
        peer.send(mud_frame(k.text));
        EXPECT_TRUE(peer.expect(k.answer)) << k.text;
    }
    // A frame that arrives a byte at a time.
    std::string frame = mud_frame("({7,8,})");
    for (char ch : frame)
        peer.send(std::string(1, ch));
    EXPECT_TRUE(peer.expect("7"));
    // Nesting far beyond what any writer produces is refused, not followed.
    std::string deep;
    for (int i = 0; i < 300; i++)
        deep += "({";
    deep += "1,";
    for (int i = 0; i < 300; i++)
        deep += "}),";
    peer.send(mud_frame(deep.substr(0, deep.size() - 1)));
    EXPECT_TRUE(peer.expect("got 0\r\n"));
    // A length outside 1..2043 closes the connection.
    peer.send(iac({0, 0, 0x13, 0x88}));
    EXPECT_TRUE(peer.wait_closed());
    net_client zero(driver.mud_port);
    ASSERT_TRUE(zero.expect("peer ready\r\n"));
    zero.send(iac({0, 0, 0, 0}));
    EXPECT_TRUE(zero.wait_closed());
}

TEST_F(NetPorts, AsciiLinesGoStraightToProcessInput) {
    net_client c(driver.ascii_port);
    ASSERT_TRUE(c.expect("ascii ready\r\n"));
    c.send("first\r\nsecond\nthi");
    EXPECT_TRUE(c.expect("line [first]\r\nline [second]\r\n"));
    c.send("rd\n");
    EXPECT_TRUE(c.expect("line [third]\r\n"));
    // A line longer than the input buffer is thrown away up to its end; the
    // line after it still arrives.
    c.send(std::string(5000, 'x') + "\nnext\n");
    std::string got = c.read_until("line [next]\r\n");
    EXPECT_NE(got, "");
    EXPECT_EQ(got.find("xxx"), std::string::npos);
    // The object destructed by its own process_input: the rest of the
    // packet is not handed to anyone, and the connection closes.
    c.send("a\ndie\nafter\n");
    EXPECT_TRUE(c.expect("line [a]\r\nline [die]\r\n"));
    EXPECT_TRUE(c.wait_closed());
    EXPECT_EQ(c.pending().find("after"), std::string::npos);
}

TEST_F(NetPorts, BinaryReadsArriveAsBuffers) {
    net_client c(driver.binary_port);
    ASSERT_TRUE(c.expect("binary ready\n")) << "no CR on a binary port";
    c.send(std::string("\x05"
                       "ab\0c",
                       5));
    EXPECT_TRUE(c.expect("5 bytes, first 5\n"));
}

TEST_F(NetPorts, ConnectMustGiveAFreshObject) {
    net_client boss(driver.telnet_port);
    ASSERT_TRUE(boss.login("boss"));
    boss.send("keeper\r\n");
    ASSERT_TRUE(boss.expect("keeper set\r\n"));
    // An error in connect, no object, the master itself, an object that has
    // a connection already: each connection is dropped, and the master's
    // net_dead runs once for each.
    const char *modes[] = {"error", "zero", "master", "taken"};
    int dropped = 0;
    for (const char *mode : modes) {
        boss.send(std::string("mode ") + mode + "\r\n");
        ASSERT_TRUE(boss.expect(std::string("mode ") + mode + "\r\n"));
        net_client c(driver.telnet_port);
        EXPECT_TRUE(c.wait_closed()) << mode;
        dropped++;
        boss.send("stat\r\n");
        EXPECT_TRUE(boss.expect("stat users 1 master_net_dead " + std::to_string(dropped) + "\r\n"))
            << mode;
    }
    EXPECT_NE(driver.err().find("Connection from 127.0.0.1 aborted.\n"), std::string::npos);
    // The keeper kept its own connection, and new users still come in.
    boss.send("echo still mine\r\n");
    EXPECT_TRUE(boss.expect("echo [still mine] 10\r\n"));
    net_client next(driver.telnet_port);
    ASSERT_TRUE(next.login("next"));
    boss.send("stat\r\n");
    EXPECT_TRUE(boss.expect("stat users 2 "));
}

TEST_F(NetPorts, ExecNeedsTheMastersConsent) {
    net_client boss(driver.telnet_port);
    ASSERT_TRUE(boss.login("boss"));
    boss.send("noexec off\r\n");
    ASSERT_TRUE(boss.expect("exec allowed 0\r\n"));
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.expect("Name: "));
    c.send("eve\r\n");
    ASSERT_TRUE(c.expect("Password: "));
    c.send("secret\r\n");
    EXPECT_TRUE(c.expect("exec refused\r\n"));
}

TEST_F(NetPorts, TextWithoutAConnectionReachesTheConsoleEscaped) {
    EXPECT_NE(driver.err().find("]console check \\x1b[31mred\\x1b[0m\n"), std::string::npos)
        << driver.err();
}


// A socket listening on 127.0.0.1 at a free port.
int listening_socket(int *port) {
    *port = free_port();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(static_cast<uint16_t>(*port));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
    EXPECT_EQ(listen(fd, 16), 0);
    return fd;
}

std::string fd6_config(int port) {
    return "fd6 kind : telnet\nfd6 port : " + std::to_string(port) + "\n";
}

TEST(NetStart, AListeningSocketOnDescriptor6ServesTheFirstFreeSlot) {
    int port;
    int fd = listening_socket(&port);
    driver_options o;
    o.telnet_slot = false;
    o.fd6 = fd;
    o.extra_config = fd6_config(port);
    live_driver driver(o);
    close(fd);
    EXPECT_NE(
        driver.err().find("Accepting connections on fd 6 (port " + std::to_string(port) + ").\n"),
        std::string::npos)
        << driver.err();
    net_client c(port);
    EXPECT_TRUE(c.login("alice"));
    EXPECT_EQ(driver.stop(), 0);
}

TEST(NetStart, Descriptor6IsAdoptedOnlyWhenItListensAndIsWanted) {
    struct {
        const char *what;
        bool listening, configured, every_slot_used;
        const char *logged; // null: nothing about descriptor 6
    } cases[] = {
        {"not a listening socket", false, true, false, nullptr},
        {"support disabled", true, false, false,
         "Socket passed to fd 6 ignored (support is disabled).\n"},
        {"no free slot", true, true, true, "No more ports available; fd #6 ignored.\n"},
    };
    for (const auto &k : cases) {
        int port, fd;
        if (k.listening) {
            fd = listening_socket(&port);
        } else {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            close(sv[1]);
            fd = sv[0];
            port = free_port();
        }
        driver_options o;
        o.telnet_slot = k.every_slot_used;
        o.fd6 = fd;
        if (k.configured) o.extra_config = fd6_config(port);
        if (k.every_slot_used)
            o.extra_config += "external_port_5 : ascii " + std::to_string(free_port()) + "\n";
        live_driver driver(o);
        close(fd);
        std::string err = driver.err();
        if (k.logged) {
            EXPECT_NE(err.find(k.logged), std::string::npos) << k.what << "\n" << err;
        } else {
            EXPECT_EQ(err.find("fd 6"), std::string::npos) << k.what << "\n" << err;
        }
        EXPECT_EQ(err.find("Accepting connections on fd 6"), std::string::npos) << k.what;
        EXPECT_EQ(driver.stop(), 0) << k.what;
    }
}

TEST(NetStart, APortWithoutAKindAcceptsAndDropsWhatItReads) {
    int port = free_port();
    driver_options o;
    o.telnet_slot = false;
    o.extra_args = {"-p" + std::to_string(port)};
    live_driver driver(o);
    net_client c(port);
    ASSERT_TRUE(c.expect("Welcome to the test world.\r\nName: "));
    c.send("alice\r\n");
    // A MUD peer's answer comes after anything the first line could cause.
    net_client peer(driver.mud_port);
    ASSERT_TRUE(peer.expect("peer ready\r\n"));
    peer.send(mud_frame("1"));
    ASSERT_TRUE(peer.expect("got 1\r\n"));
    EXPECT_EQ(c.pending().find("Password"), std::string::npos);
    EXPECT_TRUE(driver.alive());
    EXPECT_EQ(driver.stop(), 0);
}

} // namespace
