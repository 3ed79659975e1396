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
    };
    size_t at = 0;
    for (const std::string &text : in_order) {
        size_t found = r.err.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n"
                                            << r.err;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    // The demo master answers every permission question itself.
    EXPECT_EQ(r.err.find("lacks permission applies"), std::string::npos) << r.err;
    // The world swaps line numbers out from its first compile, but the swap
    // file never has a name in the mudlib.
    for (const auto &entry : std::filesystem::directory_iterator(demo + "/mudlib"))
        EXPECT_EQ(entry.path().filename().string().rfind("swapfile", 0), std::string::npos)
            << entry.path();
}

// The robot is a player whose texts go to the debug log; it takes the
// lantern, drops it, speaks, walks north past the cat, looks at the market
// (its two red apples counted in the plural), turns colour on and looks
// again (the title in bold, the exits in green), and handles the apples:
// by colour, by number, all at once, into and out of the basket.
const char *robot_source = R"(
inherit PLAYER;

void catch_tell(string text) { debug_message("robot hears: " + text[0..sizeof(text) - 2]); }
void arrived() {} // the robot does not look around

void create() {
    setup("robot");
    move_object(TOWN "square");
    foreach (string cmd in ({ "get lantern", "get lantern", "drop lantern", "drop lantern", "get",
                              "say hello", "'nice day", "dance", "north", "look", "colour", "look",
                              "colour", "get apple", "i", "drop apple",
                              "get green apple", "put apple in basket", "get 2 apples",
                              "drop second apple", "get all", "get apple from basket",
                              "give apple to cat", "south" }))
        debug_message("robot: " + cmd + (command(cmd) ? ": done" : ": refused"));
    debug_message("robot: the cat is " + (present("cat", environment()) ? "here" : "away"));
}
)";

// Runs a copy of the demo world with a robot, source, preloaded after the
// world's own files, until the driver is ready; then stops it.
driver_run_t run_with_robot(const char *source) {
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
    write_file(dir / "mudlib/test/robot.c", source);
    return run_orvex_signalled({"config.test", "-N"}, dir.path(), "Initializations complete.",
                               SIGHUP);
}

TEST(DemoWorld, ARobotWalksTheTownByCommand) {
    driver_run_t r = run_with_robot(robot_source);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The debug messages show the terminal's escape bytes as "\x1b".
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
                               "robot hears: Market\nStalls of fruit",
                               "Obvious exits: south.\n  2 red apples\n  a green apple\n"
                               "  a wicker basket\n  a wooden chest",
                               "robot: look: done",
                               "robot hears: Colour is on.",
                               "robot hears: \\x1b[1mMarket\\x1b[0m\nStalls of fruit",
                               "Obvious exits: \\x1b[32msouth\\x1b[0m.\n  2 red apples\n",
                               "robot: look: done",
                               "robot hears: Colour is off.",
                               "robot hears: You take a red apple.",
                               "robot: get apple: done",
                               "robot hears: You carry:\n  a red apple",
                               "robot: i: done",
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
                               "robot hears: A wooden chest stays where it is.",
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

// A second robot looks into the chest in the market, takes the coin out and
// puts it back, then looks for the mouse hidden in the tower.
const char *chest_robot_source = R"(
inherit PLAYER;

void catch_tell(string text) { debug_message("robot hears: " + text[0..sizeof(text) - 2]); }
void arrived() {}

void create() {
    setup("robot");
    move_object(TOWN "square");
    foreach (string cmd in ({ "north", "look in chest", "get coin from chest", "look in chest",
                              "get coin from chest", "put coin in chest", "put apple in chest",
                              "south", "east", "get mouse" }))
        debug_message("robot: " + cmd + (command(cmd) ? ": done" : ": refused"));
    debug_message("robot: the mouse is " + (present("mouse", environment()) ? "seen" : "unseen"));
}
)";

TEST(DemoWorld, ARobotUsesTheChestAndNeverSeesTheMouse) {
    driver_run_t r = run_with_robot(chest_robot_source);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_in_order(r.err, {
                               "robot: north: done",
                               "robot hears: The chest holds:\n  a copper coin",
                               "robot: look in chest: done",
                               "robot hears: You take a copper coin from a wooden chest.",
                               "robot: get coin from chest: done",
                               "robot hears: The chest is empty.",
                               "robot: look in chest: done",
                               "robot: get coin from chest: refused",
                               "robot hears: You put a copper coin in a wooden chest.",
                               "robot: put coin in chest: done",
                               "robot: put apple in chest: refused",
                               "robot: east: done",
                               "robot: get mouse: refused",
                               "robot: the mouse is unseen",
                               "Initializations complete.",
                           });
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
}

// A newcomer's login: the name, then a password chosen and typed again.
void join_as_newcomer(net_client &c, const std::string &name, const std::string &password) {
    c.send(name + "\r\n");
    EXPECT_TRUE(c.expect("Welcome, newcomer. Choose a password: "));
    c.send(password + "\r\n");
    EXPECT_TRUE(c.expect("Type it again: "));
    c.send(password + "\r\n");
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
    join_as_newcomer(alice, "Alice", "wonderland");
    EXPECT_TRUE(alice.expect("Town square\r\n"));
    EXPECT_TRUE(alice.expect("Obvious exits: north, east.\r\n"));
    ASSERT_TRUE(alice.expect("> "));
    ASSERT_TRUE(bob.expect("What is your name? "));
    bob.send("Alice\r\n");
    EXPECT_TRUE(bob.expect("Someone of that name is here already. What is your name? "));
    join_as_newcomer(bob, "Bob", "builder");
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
    EXPECT_TRUE(again.expect("Password: "));
    again.send("wonderland\r\n");
    EXPECT_TRUE(again.expect("Welcome back, Alice. This is visit 2.\r\nMarket\r\n"));
    again.send("inventory\r\n");
    EXPECT_TRUE(again.expect("You carry:\r\n  a brass lantern\r\n"));
    again.send("quit\r\n");
    EXPECT_TRUE(again.wait_closed());

    // A player whose connection drops is gone from the town.
    net_client carol(driver.telnet_port);
    ASSERT_TRUE(carol.expect("What is your name? "));
    join_as_newcomer(carol, "Carol", "carols");
    EXPECT_TRUE(bob.expect("Carol enters the town.\r\n"));
    carol.close_now();
    EXPECT_TRUE(bob.expect("Carol is gone.\r\n"));
    EXPECT_EQ(driver.stop(), 0) << driver.err();
    // No script error (a dropped peer's reset is logged as a system error).
    EXPECT_EQ(driver.err().find("Error in"), std::string::npos) << driver.err();
}

// A password is chosen once: its hash goes to the player's save file (never
// the password itself), and the next login of that name must give it.
TEST(DemoWorld, APasswordIsKeptAndCheckedAtTheNextLogin) {
    driver_options o;
    o.world = demo;
    o.config = "config.demo";
    live_driver driver(o);
    {
        net_client dora(driver.telnet_port);
        ASSERT_TRUE(dora.expect("What is your name? "));
        dora.send("Dora\r\n");
        EXPECT_TRUE(dora.expect("Choose a password: "));
        dora.send("abc\r\n");
        EXPECT_TRUE(dora.expect("A password has at least 4 characters. Choose a password: "));
        dora.send("explorer\r\n");
        EXPECT_TRUE(dora.expect("Type it again: "));
        dora.send("explorex\r\n");
        EXPECT_TRUE(dora.expect("The two differ. Choose a password: "));
        dora.send("explorer\r\n");
        EXPECT_TRUE(dora.expect("Type it again: "));
        dora.send("explorer\r\n");
        EXPECT_TRUE(dora.expect("Town square\r\n"));
        dora.send("quit\r\n");
        EXPECT_TRUE(dora.wait_closed());
    }
    std::string saved = read_file(driver.path("mudlib/data/players/dora.o"));
    EXPECT_EQ(saved.find("explorer"), std::string::npos) << saved;
    size_t at = saved.find("password \"");
    ASSERT_NE(at, std::string::npos) << saved;
    std::string hash = saved.substr(at + 10, 41);
    EXPECT_EQ(hash[8], '!') << "the hash text of crypt: " << saved;

    struct {
        const char *typed, *answer;
        bool turned_away;
    } attempts[] = {{"explorex", "Wrong password.\r\n", true},
                    {"explorer", "Town square\r\n", false}};
    for (const auto &a : attempts) {
        SCOPED_TRACE(a.typed);
        net_client again(driver.telnet_port);
        ASSERT_TRUE(again.expect("What is your name? "));
        again.send("dora\r\n");
        EXPECT_TRUE(again.expect("Password: "));
        again.send(std::string(a.typed) + "\r\n");
        EXPECT_TRUE(again.expect(a.answer));
        if (a.turned_away) {
            EXPECT_TRUE(again.wait_closed());
        }
    }
    EXPECT_EQ(driver.stop(), 0) << driver.err();
    EXPECT_EQ(driver.err().find("Error in"), std::string::npos) << driver.err();
}

} // namespace
