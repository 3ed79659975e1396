// Telnet sessions against the real driver: negotiation as real clients do
// it, login, input_to with and without echo, get_char, prompts, two users,
// snoop, and users who drop in the middle of things.
#include <gtest/gtest.h>

#include "tests/e2e/net_harness.h"

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249, SE = 240;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

class NetSession : public ::testing::Test {
  protected:
    live_driver driver;
    void TearDown() override { EXPECT_EQ(driver.stop(), 0) << driver.err(); }
};

TEST_F(NetSession, NegotiationOfARealClientAndTheTerminalItReports) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.connected());
    std::string greeting = c.read_until("Name: ");
    EXPECT_EQ(greeting.rfind(iac({IAC, DO, TTYPE, IAC, DO, NAWS}), 0), 0u)
        << "DO TTYPE and DO NAWS come first";
    // What a terminal client answers.
    c.send(iac({IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 50, IAC, SE}));
    EXPECT_TRUE(c.expect(iac({IAC, SB, TTYPE, 1, IAC, SE}))) << "the terminal-type query";
    c.send(iac({IAC, SB, TTYPE, 0}) + "VT100" + iac({IAC, SE}));
    ASSERT_TRUE(c.login("alice", true));
    // The client answered telnet, so prompts end with GA.
    EXPECT_TRUE(c.expect(iac({IAC, GA})));
    c.send("term\r\n");
    EXPECT_TRUE(c.expect("term \"VT100\" 100 50\r\n"));
    // A resize later reaches the player object.
    c.send(iac({IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE}) + "term\r\n");
    EXPECT_TRUE(c.expect("term \"VT100\" 132 43\r\n"));
    // NAWS with too few bytes calls nothing.
    c.send(iac({IAC, SB, NAWS, 0, 80, IAC, SE}) + "term\r\n");
    EXPECT_TRUE(c.expect("term \"VT100\" 132 43\r\n"));
}

TEST_F(NetSession, OptionsTheServerDoesNotKnowAreRefused) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send(iac({IAC, WILL, 99}));
    EXPECT_TRUE(c.expect(iac({IAC, DONT, 99})));
    c.send(iac({IAC, DO, 99}));
    EXPECT_TRUE(c.expect(iac({IAC, WONT, 99})));
    // WILL ECHO and DO ECHO get no answer; the next command's answer comes
    // straight after.
    c.send(iac({IAC, WILL, ECHO, IAC, DO, ECHO}) + "echo x\r\n");
    std::string got = c.read_until("echo [x] 1\r\n");
    EXPECT_EQ(got.find(iac({IAC, DONT, ECHO})), std::string::npos);
    EXPECT_EQ(got.find(iac({IAC, WONT, ECHO})), std::string::npos);
    // Are you there, and timing mark.
    c.send(iac({IAC, 246}));
    EXPECT_TRUE(c.expect("\n[-Yes-] \n")) << "raw bytes: no CR added";
    c.send(iac({IAC, DO, 6}));
    EXPECT_TRUE(c.expect(iac({IAC, WILL, 6})));
    // IAC IAC is one data byte 255.
    c.send("echo a" + iac({IAC, IAC}) + "b\r\n");
    EXPECT_TRUE(c.expect("echo [a\xff"
                         "b] 3\r\n"));
}

TEST_F(NetSession, LinemodeAndItsSpecialCharacters) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send(iac({IAC, WILL, LINEMODE}));
    EXPECT_TRUE(c.expect(iac({IAC, DO, LINEMODE, IAC, SB, LINEMODE, 1, 3, IAC, SE})));
    // A proposed mode without ACK is answered with EDIT|TRAPSIG|ACK.
    c.send(iac({IAC, SB, LINEMODE, 1, 1, IAC, SE}));
    EXPECT_TRUE(c.expect(iac({IAC, SB, LINEMODE, 1, 7, IAC, SE})));
    // The request for every function gets the 18 defaults.
    c.send(iac({IAC, SB, LINEMODE, 3, 0, 3, 0, IAC, SE}));
    std::string want = iac({IAC, SB, LINEMODE, 3});
    const int defaults[18] = {0, 243, 244, 245, 246, 0, 0, 0, 237, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int f = 1; f <= 18; f++)
        want += iac({f, 3, defaults[f - 1]});
    want += iac({IAC, SE});
    EXPECT_TRUE(c.expect(want));
    // A function byte 255 is doubled in the answer, like a value.
    c.send(iac({IAC, SB, LINEMODE, 3, IAC, IAC, 2, 9, IAC, SE}));
    EXPECT_TRUE(c.expect(iac({IAC, SB, LINEMODE, 3, IAC, IAC, 0, 9, IAC, SE})));
    // Every function asked 18 times over: a long answer, nothing cut short.
    std::string many = iac({IAC, SB, LINEMODE, 3});
    for (int i = 0; i < 18; i++)
        many += iac({0, 3, 0});
    c.send(many + iac({IAC, SE}) + "echo after\r\n");
    std::string got = c.read_until("echo [after] 5\r\n");
    EXPECT_NE(got.find(iac({17, 3, 0, 18, 3, 0, IAC, SE})), std::string::npos);
    // DO SGA under LINEMODE: WILL SGA, and prompts lose their GA.
    c.send(iac({IAC, DO, SGA}) + "echo y\r\n");
    got = c.read_until("echo [y] 1\r\n");
    EXPECT_NE(got.find(iac({IAC, WILL, SGA})), std::string::npos);
    c.send("echo z\r\n");
    c.read_until("[alice]> ");
    c.send("echo w\r\n");
    got = c.read_until("echo [w] 1\r\n");
    EXPECT_EQ(got.find(iac({IAC, GA})), std::string::npos);
}

TEST_F(NetSession, InputToWithAndWithoutEcho) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.expect("Name: "));
    c.send("alice\r\n");
    // The password is asked with echo off, and echo comes back once it is
    // taken.
    EXPECT_TRUE(c.expect("Password: " + iac({IAC, WILL, ECHO})));
    c.send("secret\r\n");
    EXPECT_TRUE(c.expect(iac({IAC, WONT, ECHO})));
    ASSERT_TRUE(c.expect("[alice]> "));
    c.send("secret\r\n");
    EXPECT_TRUE(c.expect("Secret? " + iac({IAC, WILL, ECHO})));
    c.send("hidden words\r\n");
    EXPECT_TRUE(c.expect(iac({IAC, WONT, ECHO}) + "secret answer [hidden words]\r\n"));
    c.send("ask\r\n");
    std::string asked = c.read_until("Question? ");
    c.send("yes\r\n");
    std::string answered = c.read_until("plain answer [yes]\r\n");
    EXPECT_EQ((asked + answered).find(iac({IAC, WILL, ECHO})), std::string::npos);
    // A line beginning with "!" escapes the pending handler.
    c.send("ask\r\n");
    c.read_until("Question? ");
    c.send("!echo bang\r\n");
    EXPECT_TRUE(c.expect("echo [bang] 4\r\n"));
    c.send("later\r\n");
    EXPECT_TRUE(c.expect("plain answer [later]\r\n"));
    // A handler that forbids the escape takes the "!" line as it is, for
    // one line only.
    c.send("noesc\r\n");
    c.read_until("Literal? ");
    c.send("!echo kept\r\n");
    EXPECT_TRUE(c.expect("noesc answer [!echo kept]\r\n"));
    c.send("ask\r\n");
    c.read_until("Question? ");
    c.send("!echo escaped\r\n");
    EXPECT_TRUE(c.expect("echo [escaped] 7\r\n"));
}

TEST_F(NetSession, GetCharTakesSingleKeystrokes) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send("key 3\r\n");
    EXPECT_TRUE(c.expect("Press a key: " + iac({IAC, WILL, SGA})));
    c.send("x");
    EXPECT_TRUE(c.expect("key [x]\r\n"));
    // Backspace is a keystroke of its own, an empty one.
    c.send("\x7f");
    EXPECT_TRUE(c.expect("key []\r\n"));
    c.send("y");
    // The last handler did not ask again: back to line mode.
    EXPECT_TRUE(c.expect("key [y]\r\n" + iac({IAC, WONT, SGA})));
    ASSERT_TRUE(c.expect("[alice]> "));
    c.send("echo line\r\n");
    EXPECT_TRUE(c.expect("echo [line] 4\r\n"));
    // Without echo: after the keystroke, line mode and echo come back.
    c.send("keysecret\r\n");
    EXPECT_TRUE(c.expect("Secret key: " + iac({IAC, WILL, ECHO, IAC, WILL, SGA})));
    c.send("z");
    EXPECT_TRUE(c.expect("key [z]\r\n" + iac({IAC, WONT, SGA, IAC, WONT, ECHO})));
}

TEST_F(NetSession, LineEndingsAndBackspaces) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    struct {
        std::string sent;
        std::vector<std::string> answers;
    } cases[] = {
        {"echo a\r\n", {"echo [a] 1\r\n"}},
        {"echo b\n\r", {"echo [b] 1\r\n"}},
        {"echo c\rword\n", {"echo [c] 1\r\n", "What?\r\n"}},
        {std::string("echo d\r\0", 8), {"echo [d] 1\r\n"}},
        {std::string("echo e\0f\r\n", 11), {"echo [e] 1\r\n"}},
        {"echo abc\b\b\bxyz\n", {"echo [xyz] 3\r\n"}},
        // A backspace never erases the end of a line already received.
        {"echo ab\nxy\b\b\bq\n", {"echo [ab] 2\r\n", "What?\r\n"}},
    };
    for (const auto &k : cases) {
        c.send(k.sent);
        for (const std::string &a : k.answers)
            EXPECT_TRUE(c.expect(a)) << a;
    }
}

TEST_F(NetSession, TwoUsersHearEachOther) {
    net_client a(driver.telnet_port), b(driver.telnet_port);
    ASSERT_TRUE(a.login("alice"));
    ASSERT_TRUE(b.login("bob"));
    EXPECT_TRUE(a.expect("bob arrives.\r\n"));
    a.send("say hello there\r\n");
    EXPECT_TRUE(a.expect("You say: hello there\r\n"));
    EXPECT_TRUE(b.expect("alice says: hello there\r\n"));
    b.send("who\r\n");
    EXPECT_TRUE(b.expect("who: alice\r\nwho: bob\r\n"));
    b.send("ip\r\n");
    EXPECT_TRUE(b.expect("ip 127.0.0.1 127.0.0.1 " + std::to_string(driver.telnet_port) + "\r\n"));
    b.send("idle\r\n");
    EXPECT_TRUE(b.expect("idle "));
    // exec onto an object that has a connection changes nothing.
    b.send("exec alice\r\n");
    EXPECT_TRUE(b.expect("exec error *Bad argument 1 to exec()\r\n\r\n"));
    a.send("echo mine\r\n");
    EXPECT_TRUE(a.expect("echo [mine] 4\r\n"));
    b.send("echo yours\r\n");
    EXPECT_TRUE(b.expect("echo [yours] 5\r\n"));
}

// The body a connection left with exec has still been a user's: userp
// stays 1 while interactive becomes 0.
TEST_F(NetSession, ExecLeavesTheOldBodyAUser) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send("move\r\n");
    EXPECT_TRUE(c.expect("Hello, alice2.\r\n"));
    EXPECT_TRUE(c.expect("old userp 1 interactive 0, new userp 1 interactive 1\r\n"));
    c.send("echo still here\r\n");
    EXPECT_TRUE(c.expect("echo [still here] 10\r\n"));
}

TEST_F(NetSession, LinesReachTheCommandVerbs) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send("wave hello\r\n");
    EXPECT_TRUE(c.expect("You wave hello.\r\n"));
    c.send("dance\r\n");
    EXPECT_TRUE(c.expect("You cannot dance here.\r\n"));
    c.send("juggle\r\n");
    EXPECT_TRUE(c.expect("What?\r\n"));
    c.send("nf\r\n");
    EXPECT_TRUE(c.expect("nf [held\r\n]\r\n")) << "query_notify_fail";
    // A verb that destructs the player and refuses the line.
    net_client v(driver.telnet_port);
    ASSERT_TRUE(v.login("victor"));
    v.send("vanish\r\n");
    EXPECT_TRUE(v.expect("You vanish.\r\n"));
    EXPECT_TRUE(v.wait_closed());
    // A string from process_input runs in place of the typed line.
    c.send("alias at you\r\n");
    EXPECT_TRUE(c.expect("You wave at you.\r\n"));
    // A line consumed by process_input reaches no verb.
    c.send("echo wave\r\n");
    std::string got = c.read_until("echo [wave] 4\r\n");
    c.send("echo next\r\n");
    got += c.read_until("echo [next] 4\r\n");
    EXPECT_EQ(got.find("You wave"), std::string::npos) << got;
}

TEST_F(NetSession, PromptsComeFromWritePrompt) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send("prompt\r\n");
    EXPECT_TRUE(c.expect("prompts 0\r\n"));
    c.send("echo one\r\n");
    c.send("echo two\r\n");
    std::string got = c.read_until("echo [two] 3\r\n");
    EXPECT_EQ(got.find("[alice]> "), std::string::npos) << got;
    c.send("prompt\r\n");
    EXPECT_TRUE(c.expect("prompts 1\r\n[alice]> "));
}

TEST_F(NetSession, SnoopSeesInputAndOutputAndCannotLoop) {
    net_client a(driver.telnet_port), b(driver.telnet_port);
    ASSERT_TRUE(a.login("alice"));
    ASSERT_TRUE(b.login("bob"));
    b.send("snoop alice\r\n");
    EXPECT_TRUE(b.expect("snoop /obj/player#"));
    a.send("echo abc\r\n");
    EXPECT_TRUE(b.expect("%echo abc\r")) << "what alice typed";
    EXPECT_TRUE(b.expect("%echo [abc] 3\r\n")) << "what alice was sent";
    // What is typed with echo off is not copied.
    a.send("secret\r\n");
    a.read_until("Secret? ");
    a.send("password123\r\n");
    EXPECT_TRUE(a.expect("secret answer [password123]\r\n"));
    std::string seen = b.read_until("%secret answer");
    EXPECT_EQ(seen.find("%password123"), std::string::npos) << seen;
    // alice snooping her snooper would close a loop.
    a.send("snoop bob\r\n");
    EXPECT_TRUE(a.expect("snoop 0\r\n"));
    b.send("snooping\r\n");
    EXPECT_TRUE(b.expect("snooping /obj/player#"));
    b.send("unsnoop\r\n");
    EXPECT_TRUE(b.expect("unsnoop /obj/player#"));
    a.send("echo quiet\r\n");
    EXPECT_TRUE(a.expect("echo [quiet] 5\r\n"));
    b.send("echo done\r\n");
    std::string rest = b.read_until("echo [done] 4\r\n");
    EXPECT_EQ(rest.find("quiet"), std::string::npos) << rest;
}

TEST_F(NetSession, ASnoopMadeOwnSnooperByExecIsCut) {
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("alice"));
    c.send("loop\r\n");
    EXPECT_TRUE(c.expect("Hello, alice2.\r\n"));
    EXPECT_TRUE(c.expect("after exec snooped by 0\r\n"));
    c.send("echo still here\r\n");
    EXPECT_TRUE(c.expect("echo [still here] 10\r\n"));
}

TEST_F(NetSession, UsersWhoDropAreNetDead) {
    net_client a(driver.telnet_port), b(driver.telnet_port);
    ASSERT_TRUE(a.login("alice"));
    ASSERT_TRUE(b.login("bob"));
    // Half a command, then gone.
    a.send("say half a sen");
    a.close_now();
    EXPECT_TRUE(b.expect("alice drops.\r\n"));
    // A command whose answer finds the peer gone.
    net_client c(driver.telnet_port);
    ASSERT_TRUE(c.login("carol"));
    c.send("spam 64\r\n");
    c.close_now();
    EXPECT_TRUE(b.expect("carol drops.\r\n"));
    b.send("stat\r\n");
    EXPECT_TRUE(b.expect("stat users 1 "));
    b.send("quit\r\n");
    EXPECT_TRUE(b.expect("Bye.\r\n"));
    EXPECT_TRUE(b.wait_closed());
    // A net_dead that closes the connection again: only a log line.
    net_client t(driver.telnet_port);
    ASSERT_TRUE(t.login("twice"));
    t.send("quit\r\n");
    EXPECT_TRUE(t.wait_closed());
    net_client after(driver.telnet_port);
    ASSERT_TRUE(after.login("after"));
    EXPECT_NE(driver.err().find("Double call to remove_interactive()\n"), std::string::npos);
}

} // namespace
