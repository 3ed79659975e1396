// The bundled demo world boots: the driver loads its master and simul_efun,
// preloads, runs its main loop with heart beats, and stops on SIGHUP. A
// copy of the world with a robot player walks it by command.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/driver_run.h"
#include "tests/e2e/net_harness.h"

namespace {

const std::string demo = std::string(ORVEX_SOURCE_DIR) + "/examples/demo";

// Each text in the order given, somewhere in out.
void expect_in_order(const std::string &out, const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const std::string &text : texts) {
        size_t found = out.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n" << out;
        if (found != std::string::npos) at = found + text.size();
    }
}

TEST(DemoWorld, BootsRunsAndStopsOnHangUp) {
    // A free port in place of the configured 4000: other runs may hold it.
    std::string port = std::to_string(free_port());
    driver_run_t r = run_orvex_signalled({"config.demo", "-N", "-p" + port}, demo,
                                         "Initializations complete.", SIGHUP);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string in_order[] = {
        "using config file: config.demo\n",
        "\nLoading preloaded files ...\n",
        "][demo] The town clock starts ticking over Town square.\n",
        "Initializations complete.\n\n",
        "Accepting connections on port " + port + ".\n",
        "The reset, clean-up and swap scan is not built: no object is reset, cleaned up or "
        "swapped out.\n",
    };
    size_t at = 0;
    for (const std::string &text : in_order) {
        size_t found = r.err.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n"
                                            << r.err;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

// The robot is a player whose texts go to the debug log; it takes the
// lantern, drops it, speaks, walks north past the cat and handles the
// apples: by colour, by number, all at once, into and out of the basket.
const char *robot_source = R"(
inherit PLAYER;

void catch_tell(string text) { debug_message("robot hears: " + text[0..sizeof(text) - 2]); }
void arrived() {} // the robot does not look around

void create() {
    setup("robot");
    move_object(TOWN "square");
    foreach (string cmd in ({ "get lantern", "get lantern", "drop lantern", "drop lantern", "get",
                              "say hello", "'nice day", "dance", "north", "get apple", "drop apple",
                              "get green apple", "put apple in basket", "get 2 apples",
                              "drop second apple", "get all", "get apple from basket",
                              "give apple to cat", "south" }))
        debug_message("robot: " + cmd + (command(cmd) ? ": done" : ": refused"));
    debug_message("robot: the cat is " + (present("cat", environment()) ? "here" : "away"));
}
)";

TEST(DemoWorld, ARobotWalksTheTownByCommand) {
    scratch_dir dir;
    std::filesystem::copy(demo, dir.path(), std::filesystem::copy_options::recursive);
    std::ifstream in(dir / "config.demo");
    std::stringstream config;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("port number", 0) == 0)
            line = "port number : " + std::to_string(free_port());
        if (line.rfind("master file", 0) == 0) line = "master file : /secure/test_master";
        config << line << "\n";
    }
    write_file(dir / "config.test", config.str());
    write_file(dir / "mudlib/secure/test_master.c",
               "inherit \"/secure/master\";\n"
               "string *epilog(int eflag) { return ::epilog(eflag) + ({ \"/test/robot\" }); }\n");
    make_dirs(dir / "mudlib/test");
    write_file(dir / "mudlib/test/robot.c", robot_source);

    driver_run_t r =
        run_orvex_signalled({"config.test", "-N"}, dir.path(), "Initializations complete.", SIGHUP);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_in_order(r.err, {
                               "robot hears: You take a brass lantern.",
                               "robot: get lantern: done",
                               "robot: get lantern: refused",
                               "robot hears: You drop a brass lantern.",
                               "robot: drop lantern: done",
                               "robot: drop lantern: refused",
                               "robot: get: refused",
                               "robot hears: You say: hello",
                               "robot: say hello: done",
                               "robot hears: You say: nice day",
                               "robot: 'nice day: done",
                               "robot: dance: refused",
                               "robot: north: done",
                               "robot hears: You take a red apple.",
                               "robot: get apple: done",
                               "robot hears: You drop a red apple.",
                               "robot: drop apple: done",
                               "robot hears: You take a green apple.",
                               "robot: get green apple: done",
                               "robot hears: You put a green apple in a wicker basket.",
                               "robot: put apple in basket: done",
                               "robot hears: You take a red apple.",
                               "robot hears: You take a red apple.",
                               "robot: get 2 apples: done",
                               "robot hears: You drop a red apple.",
                               "robot: drop second apple: done",
                               "robot hears: You take a red apple.",
                               "robot hears: A wicker basket stays where it is.",
                               "robot: get all: done",
                               "robot hears: You take a green apple from a wicker basket.",
                               "robot: get apple from basket: done",
                               "robot: give apple to cat: refused",
                               "robot: south: done",
                               "robot: the cat is here",
                               "Initializations complete.",
                           });
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}


// The demo town over telnet, as newcomers play it: a name, the square with
// its exits and who is there, speech the others hear, who, things handed
// over, a walk, and leaving by quit and by a dropped connection.
TEST(DemoWorld, TwoPlayersMeetOverTelnet) {
    driver_options o;
    o.world = demo;
    o.config = "config.demo";
    live_driver driver(o);
    net_client alice(driver.telnet_port), bob(driver.telnet_port);
    ASSERT_TRUE(alice.expect("Welcome to the Orvex demo town.\r\nWhat is your name? "));
    alice.send("x1\r\n");
    EXPECT_TRUE(alice.expect("A name is 2 to 12 letters. What is your name? "));
    alice.send("Alice\r\n");
    EXPECT_TRUE(alice.expect("Town square\r\n"));
    EXPECT_TRUE(alice.expect("Obvious exits: north, east.\r\n"));
    ASSERT_TRUE(alice.expect("> "));
    ASSERT_TRUE(bob.expect("What is your name? "));
    bob.send("Alice\r\n");
    EXPECT_TRUE(bob.expect("Someone of that name is here already. What is your name? "));
    bob.send("Bob\r\n");
    EXPECT_TRUE(bob.expect("  Alice\r\n")) << "Bob sees who is in the square";
    ASSERT_TRUE(bob.expect("> "));
    EXPECT_TRUE(alice.expect("Bob enters the town.\r\n"));

    alice.send("say hello Bob\r\n");
    EXPECT_TRUE(alice.expect("You say: hello Bob\r\n"));
    EXPECT_TRUE(bob.expect("Alice says: hello Bob\r\n"));
    bob.send("who\r\n");
    EXPECT_TRUE(bob.expect("In the town:\r\n  Alice\r\n  Bob\r\n"));
    bob.send("dance\r\n");
    EXPECT_TRUE(bob.expect("What?\r\n"));
    alice.send("get lantern\r\n");
    EXPECT_TRUE(alice.expect("You take a brass lantern.\r\n"));
    alice.send("give brass lantern to bob\r\n");
    EXPECT_TRUE(alice.expect("You give a brass lantern to Bob.\r\n"));
    EXPECT_TRUE(bob.expect("Alice gives you a brass lantern.\r\n"));
    bob.send("give lantern to Alice\r\n");
    EXPECT_TRUE(bob.expect("You give a brass lantern to Alice.\r\n"));
    EXPECT_TRUE(alice.expect("Bob gives you a brass lantern.\r\n"));
    alice.send("north\r\n");
    EXPECT_TRUE(alice.expect("Market\r\n"));
    EXPECT_TRUE(bob.expect("Alice leaves north.\r\n"));
    // Found by her name although she is no longer among the things here.
    bob.send("give lantern to Alice\r\n");
    EXPECT_TRUE(bob.expect("Alice is not here.\r\n"));
    alice.send("quit\r\n");
    EXPECT_TRUE(alice.expect("Goodbye.\r\n"));
    EXPECT_TRUE(alice.wait_closed());
    bob.send("who\r\n");
    EXPECT_TRUE(bob.expect("You are alone in the town.\r\n"));

    // Alice was saved when she quit: she comes back where she left, with
    // what she carried.
    net_client again(driver.telnet_port);
    ASSERT_TRUE(again.expect("What is your name? "));
    again.send("Alice\r\n");
    EXPECT_TRUE(again.expect("Welcome back, Alice. This is visit 2.\r\nMarket\r\n"));
    again.send("inventory\r\n");
    EXPECT_TRUE(again.expect("You carry:\r\n  a brass lantern\r\n"));
    again.send("quit\r\n");
    EXPECT_TRUE(again.wait_closed());

    // A player whose connection drops is gone from the town.
    net_client carol(driver.telnet_port);
    ASSERT_TRUE(carol.expect("What is your name? "));
    carol.send("Carol\r\n");
    EXPECT_TRUE(bob.expect("Carol enters the town.\r\n"));
    carol.close_now();
    EXPECT_TRUE(bob.expect("Carol is gone.\r\n"));
    EXPECT_EQ(driver.stop(), 0) << driver.err();
    // No script error (a dropped peer's reset is logged as a system error).
    EXPECT_EQ(driver.err().find("Error in"), std::string::npos) << driver.err();
}

} // namespace
