// The connection efuns in a world where nobody is connected: every query is
// 0 or empty, every change is refused with its own message, and nothing is
// written for an object that has no connection. No address server is
// configured, so resolve answers at once. And the clock efuns.

mixed *heard = ({});
void heard_name(mixed name, mixed addr) { heard += ({ name, undefinedp(addr) ? "undef" : addr }); }

void queries() {
    object plain = load_object("/test/obj/plain");
    expect_eq(sizeof(users()), 0, "users: nobody");
    expect_eq(interactive(plain), 0, "interactive: no connection");
    expect_eq(userp(plain), 0, "userp: never had one");
    expect_eq(in_input(plain), 0, "in_input: no connection");
    expect_eq(in_edit(plain), 0, "in_edit: no connection");
    expect_eq(in_edit(), 0, "in_edit of this object");
    expect_eq(query_ip_number(plain), 0, "query_ip_number without a connection");
    expect_eq(query_ip_name(plain), 0, "query_ip_name without a connection");
    expect_eq(query_ip_port(plain), 0, "query_ip_port without a connection");
    expect_eq(query_ip_number(), 0, "query_ip_number: no command giver");
    expect_eq(query_snoop(plain), 0, "query_snoop: no connection");
    expect_eq(query_snooping(plain), 0, "query_snooping: snoops nobody");
    expect_eq(sizeof(query_host_name()) > 0, 1, "query_host_name: a name");
    expect_eq(catch(query_idle(plain)), "*query_idle() of non-interactive object.\n",
              "query_idle without a connection");
}

void changes() {
    object a = load_object("/test/obj/plain"), b = clone_object("/test/obj/plain");
    expect_eq(catch(snoop(a, b)), "*Second argument of snoop() is not interactive!\n",
              "snoop of an object without a connection");
    expect_eq(snoop(a), a, "snoop(a) ends a's snooping, of nobody");
    expect_eq(catch(exec(a, b)), "*Bad argument 2 to exec()\n", "exec from no connection");
    expect_eq(remove_interactive(b), 0, "remove_interactive: nothing to close");
    // No command giver during preloading: nobody's next line to take.
    expect_eq(input_to("x"), 0, "input_to without a command giver");
    expect_eq(get_char("x", 1, "extra"), 0, "get_char without a command giver");
    flush_messages();
    flush_messages(a);
    receive("not shown\n"); // no connection: nothing happens
    destruct(b);
}

void resolving() {
    expect_eq(resolve("host.example", "heard_name"), 0, "resolve without a server: key 0");
    expect_eq(resolve("10.1.2.3", (: heard_name :)), 0, "resolve with a function pointer");
    expect_same(heard, ({ "host.example", "undef", "10.1.2.3", "undef" }),
                "resolve: the name and the undefined zero, at once");
    expect_eq(catch(resolve("host.example", "#heard_name")), "*Illegal function name.\n",
              "resolve: a name beginning with #");
}

void clock() {
    int t = 1000000000; // 2001-09-09, the same year in every time zone
    mixed *parts = localtime(t);
    expect_eq(time() > t, 1, "time: the driver's clock");
    expect_eq(uptime() >= 0 && uptime() <= time(), 1, "uptime: since start-up");
    expect_eq(sizeof(ctime(t)), 24, "ctime: 24 characters");
    expect_eq(ctime(t)[20..23], "2001", "ctime: the year last, no newline");
    expect_eq(sizeof(parts), 11, "localtime: 11 numbers");
    expect_eq(parts[5], 2001, "localtime: the full year");
    expect_same(parts[8..10], ({ 0, 0, -1 }), "localtime: offset, zone and daylight flag");
    expect_eq(query_notify_fail(), 0, "query_notify_fail: no command giver");
}

void run() {
    queries();
    changes();
    resolving();
    clock();
}
