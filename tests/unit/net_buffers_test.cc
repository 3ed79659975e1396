// The telnet reader, the input buffer and the output ring of one connection,
// on a socket pair: the driver's end is a real connection record, the test
// reads what the driver sends from the other end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "net/input_buffer.h"
#include "net/output.h"
#include "net/snoop.h"
#include "net/telnet.h"
#include "net/user_table.h"
#include "tests/unit/object_fixture.h"

namespace {

// One connection: the record on one end of a socket pair.
struct fake_connection {
    object_t *ob;
    interactive_t *ip;
    int peer; // the client's end

    // A TCP connection over loopback, as users have (urgent data included).
    fake_connection(object_t *o, int kind) : ob(o) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr *>(&sin), &len);
        peer = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
        int fd = accept(listener, nullptr, nullptr);
        close(listener);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ip = new_user_record(ob, fd, kind);
    }
    ~fake_connection() {
        close(ip->fd);
        if (peer >= 0) close(peer);
        free_user_record(ip);
        ob->set_interactive(nullptr);
        ob->ref--;
        num_user--;
    }
    // What the driver has sent so far.
    // Waits a moment for the first byte: loopback delivers at once.
    std::string sent() {
        std::string out;
        char buf[65536];
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) return out;
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void clear_queue() {
        ip->message_length = 0;
        ip->message_consumer = ip->message_producer;
    }
    std::string queued() const {
        std::string out;
        for (int i = 0; i < ip->message_length; i++)
            out += ip->message_buf[(ip->message_consumer + i) % MESSAGE_BUFFER_SIZE];
        return out;
    }
    // Feeds bytes to the reader and takes every command now complete.
    std::vector<std::string> feed(const std::string &bytes) {
        EXPECT_TRUE(copy_chars(ip, bytes.data(), static_cast<int>(bytes.size())));
        std::vector<std::string> commands;
        while (cmd_in_buf(ip))
            commands.push_back(first_cmd_in_buf(ip));
        return commands;
    }
};

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

class NetBuffers : public object_test::ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ob = make("user");
    }
    void TearDown() override {
        drop(ob);
        ObjectTest::TearDown();
    }
    object_t *ob = nullptr;
};

using strings = std::vector<std::string>;

TEST_F(NetBuffers, CommandsAreCutAtEveryKindOfLineEnd) {
    fake_connection c(ob, PORT_TELNET);
    EXPECT_EQ(c.feed("look\r\n"), strings{"look"});
    EXPECT_EQ(c.feed("look\n\r"), strings{"look"});
    EXPECT_EQ(c.feed("a\rb\n"), (strings{"a", "b"}));
    EXPECT_EQ(c.feed(std::string("look\r\0", 6)), strings{"look"});
    // A CR LF split over two reads: the LF alone is an empty command.
    EXPECT_EQ(c.feed("look\r"), strings{"look"});
    EXPECT_EQ(c.feed("\n"), strings{""});
    EXPECT_EQ(c.feed("abc\b\b\bd\n"), strings{"d"});
    EXPECT_EQ(c.feed("no end yet"), strings{});
    EXPECT_EQ(c.feed("\n"), strings{"no end yet"});
}

TEST_F(NetBuffers, BackspaceNeverErasesWhatIsAlreadyALine) {
    fake_connection c(ob, PORT_TELNET);
    // "look" is complete; three backspaces after "lo" stop at its line end.
    ASSERT_TRUE(copy_chars(c.ip, "look\nlo\b\b\b", 10));
    EXPECT_EQ(std::string(first_cmd_in_buf(c.ip)), "look");
    EXPECT_EQ(c.feed("k\n"), strings{"k"});
    // With the buffer taken and compacted, backspace on nothing stays at 0.
    EXPECT_EQ(c.feed("\b\b\bx\n"), strings{"x"});
    EXPECT_GE(c.ip->text_end, 0);
    EXPECT_LE(c.ip->text_start, c.ip->text_end);
}

TEST_F(NetBuffers, CharacterModeMakesEveryByteACommand) {
    fake_connection c(ob, PORT_TELNET);
    c.ip->iflags |= I_SINGLE_CHAR;
    EXPECT_EQ(c.feed("ab\b\x7f"
                     "d"),
              (strings{"a", "b", "", "", "d"}));
}

TEST_F(NetBuffers, NegotiationIsAnsweredAndStripped) {
    fake_connection c(ob, PORT_TELNET);
    struct {
        std::string in, answer;
    } cases[] = {
        {bytes({255, 251, 99}), bytes({255, 254, 99})},
        {bytes({255, 253, 99}), bytes({255, 252, 99})},
        {bytes({255, 251, 1, 255, 253, 1}), ""},
        {bytes({255, 251, 24}), bytes({255, 250, 24, 1, 255, 240})},
        {bytes({255, 246}), "\n[-Yes-] \n"},
        {bytes({255, 253, 6}), bytes({255, 251, 6})},
        {bytes({255, 243}), bytes({28, 255, 251, 6})},
        {bytes({255, 244}), bytes({127, 255, 251, 6})},
        {bytes({255, 253, 3}), bytes({255, 252, 3})}, // line mode: no SGA
    };
    for (const auto &k : cases) {
        EXPECT_EQ(c.feed(k.in), strings{});
        EXPECT_EQ(c.sent(), k.answer);
    }
    EXPECT_EQ(c.feed(bytes({'a', 255, 255, 'b', '\n'})), strings{"a\xff"
                                                                 "b"});
    EXPECT_TRUE(c.ip->iflags & I_USING_TELNET);
}

TEST_F(NetBuffers, SlcRepliesAreCompleteAndEscaped) {
    fake_connection c(ob, PORT_TELNET);
    c.feed(bytes({255, 251, 34}));
    EXPECT_EQ(c.sent(), bytes({255, 253, 34, 255, 250, 34, 1, 3, 255, 240}));
    // Every function, 18 times over: 18 x 18 triples, nothing cut.
    std::string request = bytes({255, 250, 34, 3});
    for (int i = 0; i < 18; i++)
        request += bytes({0, 3, 0});
    c.feed(request + bytes({255, 240}));
    std::string reply = c.sent();
    EXPECT_EQ(reply.size(), 4u + 18 * 18 * 3 + 2);
    EXPECT_EQ(reply.substr(reply.size() - 2), bytes({255, 240}));
    // A cannot-change request for BRK is acknowledged; a value 255 and a
    // function 255 are doubled.
    c.feed(bytes({255, 250, 34, 3, 2, 1, 255, 255, 255, 255, 0, 7, 255, 240}));
    EXPECT_EQ(c.sent(), bytes({255, 250, 34, 3, 2, 0x81, 255, 255, 255, 255, 0, 7, 255, 240}));
    EXPECT_EQ(c.ip->slc[1].value, 255);
    // Acknowledgements get no answer.
    c.feed(bytes({255, 250, 34, 3, 3, 0x81, 5, 255, 240}));
    EXPECT_EQ(c.sent(), "");
}

TEST_F(NetBuffers, OutputRingInsertsCrAndNeverSplitsIt) {
    fake_connection telnet(ob, PORT_TELNET);
    add_message(ob, "a\nb", 3);
    EXPECT_EQ(telnet.queued(), "a\r\nb");
    object_t *other = make("binary");
    {
        fake_connection binary(other, PORT_BINARY);
        add_message(other, "a\nb", 3);
        EXPECT_EQ(binary.queued(), "a\nb");
    }
    drop(other);
    // A socket that takes nothing more, and 4095 bytes queued: a text that
    // begins with LF queues nothing, since CR LF must stay together.
    int small = 1;
    setsockopt(telnet.ip->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string filler(MESSAGE_BUFFER_SIZE, 'x');
    while (send(telnet.ip->fd, filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
    }
    telnet.clear_queue();
    add_message(ob, filler.data(), MESSAGE_BUFFER_SIZE - 1);
    ASSERT_EQ(telnet.ip->message_length, MESSAGE_BUFFER_SIZE - 1);
    add_message(ob, "\nmore", 5);
    EXPECT_EQ(telnet.ip->message_length, MESSAGE_BUFFER_SIZE - 1);
    EXPECT_FALSE(telnet.ip->iflags & I_NET_DEAD) << "a full socket is no failure";
}

TEST_F(NetBuffers, SendsCountAndAbortOutputGoesUrgent) {
    fake_connection c(ob, PORT_TELNET);
    uint64_t volume = inet_out_volume, packets = inet_out_packets;
    add_message(ob, "hello\n", 6);
    EXPECT_EQ(flush_message(c.ip), 1);
    EXPECT_EQ(c.sent(), "hello\r\n");
    EXPECT_EQ(inet_out_volume, volume + 7);
    EXPECT_EQ(inet_out_packets, packets + 1);
    c.feed(bytes({255, 245}));
    // IAC DM went out as urgent data (DM the urgent byte); the flag is
    // cleared by that send.
    EXPECT_EQ(c.ip->out_of_band, 0);
    pollfd urgent{c.peer, POLLPRI, 0};
    ASSERT_EQ(poll(&urgent, 1, 1000), 1);
    char mark = 0;
    EXPECT_EQ(recv(c.peer, &mark, 1, MSG_OOB), 1) << strerror(errno);
    EXPECT_EQ(static_cast<unsigned char>(mark), 242);
    EXPECT_EQ(c.sent(), bytes({255}));
}

TEST_F(NetBuffers, ASendThatFailsMakesTheUserNetDead) {
    fake_connection c(ob, PORT_TELNET);
    // The peer is gone with a reset: the send fails.
    linger hard{1, 0};
    setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(c.peer);
    c.peer = -1;
    pollfd p{c.ip->fd, POLLIN, 0};
    poll(&p, 1, 1000);
    add_message(ob, "x", 1);
    EXPECT_EQ(flush_message(c.ip), 0);
    EXPECT_TRUE(c.ip->iflags & I_NET_DEAD);
    // Not deliverable any more: text now goes to standard error.
    testing::internal::CaptureStderr();
    add_message(ob, "gone\x1b!", 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "]gone\\x1b!");
}

TEST_F(NetBuffers, ASnooperGetsACopyOfEachText) {
    object_t *watcher = make("watcher");
    {
        fake_connection user(ob, PORT_TELNET), spy(watcher, PORT_TELNET);
        ASSERT_EQ(new_set_snoop(watcher, ob), 1);
        EXPECT_EQ(new_set_snoop(ob, watcher), 0) << "a loop is refused";
        add_message(ob, "hi\n", 3);
        EXPECT_EQ(spy.queued(), "%hi\r\n");
        // Typed input is copied too, unless echo is off.
        spy.clear_queue();
        user.feed("say x\n");
        EXPECT_EQ(spy.queued(), "%say x\r\n");
        spy.clear_queue();
        user.ip->iflags |= I_NO_ECHO;
        user.feed("password\n");
        EXPECT_EQ(spy.queued(), "");
        EXPECT_EQ(query_snooping(watcher), ob);
        EXPECT_EQ(new_set_snoop(watcher, nullptr), 1);
        EXPECT_EQ(query_snoop(ob), nullptr);
    }
    drop(watcher);
}


TEST_F(NetBuffers, TheUserTableGrowsByTenAndReusesFreedSlots) {
    std::vector<object_t *> obs;
    std::vector<interactive_t *> records;
    auto connect = [&] {
        obs.push_back(make("u" + std::to_string(obs.size())));
        records.push_back(new_user_record(obs.back(), -1, PORT_TELNET));
    };
    auto has_free_slot = [] {
        for (int i = 0; i < max_users; i++)
            if (!all_users[i]) return true;
        return false;
    };
    // Fill the table, then one connection more.
    do
        connect();
    while (has_free_slot());
    int full = max_users;
    connect();
    EXPECT_EQ(max_users, full + 10) << "one connection past a full table";
    // A freed slot goes to the next connection.
    int slot = -1;
    for (int i = 0; i < max_users; i++)
        if (all_users[i] == records[0]) slot = i;
    free_user_record(records[0]);
    obs[0]->set_interactive(nullptr);
    connect();
    EXPECT_EQ(all_users[slot], records.back());
    for (size_t i = 1; i < records.size(); i++)
        free_user_record(records[i]);
    for (object_t *o : obs) {
        o->set_interactive(nullptr);
        o->ref--; // the record's reference
        drop(o);
    }
    num_user -= static_cast<int>(records.size());
}

} // namespace
