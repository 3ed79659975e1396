// parse_command: tables of command, pattern, result and the values of the
// variables afterwards (a variable that got no value keeps its old one),
// over things that declare their nouns, plurals and adjectives; the
// master's global words; number words and plurals; applies that raise
// errors, destruct things or parse again; the argument errors.

#define KEPT "-" // the old value of every variable of the tables
#define THING "/test/pc/thing"

// Everything thing() clones, so that run can destruct it all at the end and single tests need no
// clean-up of their own.
object *made = ({ });
object red, blue, knife, box, boots, cloak;
// The order counts: the values of "%i" list the matches in the order of the candidates, and "%o"
// takes the first that fits.
object *items;

// Each list may be 0 for not declared. With 0 for the plurals, the tests expect plurals to be
// formed from the nouns; an empty array, as in applies(), is a declared list without entries.
object thing(string name, mixed nouns, mixed plurals, mixed adjectives) {
    object ob = clone_object(THING);
    ob->setup(name, nouns, plurals, adjectives);
    made += ({ ob });
    return ob;
}

// A thing by its name in angle brackets, arrays item by item.
mixed shown(mixed v) {
    mixed *a;
    // A call to a function the object lacks gives 0, so an object without query_name, such as
    // /test/obj/plain, is shown by its file name instead.
    if (objectp(v))
        return v->query_name() ? "<" + v->query_name() + ">" : file_name(v);
    // Numbers and strings pass unchanged. A destructed object is also just 0 here, which is how
    // misbehaving_applies sees one inside a result.
    if (!arrayp(v))
        return v;
    a = ({ });
    // The recursion keeps the nesting: ({ 1, red }) becomes ({ 1, "<red sword>" }).
    foreach (mixed x in v)
        a += ({ shown(x) });
    return a;
}

// parse_command with n array items as its variables, each holding KEPT
// before; the result followed by the values afterwards.
mixed *parse(string cmd, mixed obs, string pattern, int n) {
    // Filled with KEPT so that a variable parse_command did not assign can be told from one that
    // was given 0 or an empty string.
    mixed *v = allocate(n, KEPT);
    int r;

    // parse_command assigns to the variables written in the call itself, so each number of
    // variables needs a call of its own. A table row with more than three values ends in the error
    // below.
    switch (n) {
    case 0: r = parse_command(cmd, obs, pattern); break;
    case 1: r = parse_command(cmd, obs, pattern, v[0]); break;
    case 2: r = parse_command(cmd, obs, pattern, v[0], v[1]); break;
    case 3: r = parse_command(cmd, obs, pattern, v[0], v[1], v[2]); break;
    default: error("parse: too many variables\n");
    }
    // One flat list, the result first: "get knife" with "%i" gives ({ 1, ({ 1, "<knife>" }) }).
    return ({ r }) + shown(v);
}

// Each case is ({ command, pattern, result, ({ values afterwards }) }); the
// number of values is the number of variables.
void check_parses(string what, mixed obs, mixed *cases) {
    // The length of c[3] decides how many variables are passed. A row may give fewer values than
    // its pattern has directives, to show that the surplus is dropped, or more, to show that the
    // rest stay at KEPT.
    foreach (mixed *c in cases)
        expect_same(parse(c[0], obs, c[1], sizeof(c[3])), ({ c[2] }) + c[3],
                    sprintf("%s: parse_command(%O, %O)", what, c[0], c[1]));
}

void make_things() {
    // No plurals are declared, so "swords" must be derived from the noun. blue has the same noun
    // but a list of plurals, so the two cover both ways in one command.
    red = thing("red sword", ({ "sword" }), 0, ({ "red", "big" }));
    blue = thing("blue sword", ({ "sword", "blade" }), ({ "swords", "blades" }), ({ "blue" }));
    knife = thing("knife", ({ "knife" }), 0, 0);
    box = thing("box", ({ "box" }), 0, ({ "wooden" }));
    // A noun of three words, whose plural "pairs of boots" changes the first word and not the
    // last.
    boots = thing("boots", ({ "pair of boots" }), 0, ({ "leather" }));
    // "very dark" is one adjective of two words, so neither "dark" nor "very" alone may match.
    // "red" is shared with the red sword, where the noun has to tell them apart.
    cloak = thing("cloak", ({ "cloak" }), 0, ({ "very dark", "red" }));
    items = ({ red, blue, knife, box, boots, cloak });
}

void items_by_words() {
    // A "%i" value starts with a number: 0 for "all" or a bare plural, 1 for a singular, 2 for "2
    // swords", -2 for "second sword". The matching things follow. all[1..] drops the leading 0 so
    // that another number can be put there.
    mixed *all = ({ 0, "<red sword>", "<blue sword>", "<knife>", "<box>", "<boots>", "<cloak>" });
    // The number is only reported, not applied: "second sword" still gives both swords after the
    // -2, and "3 pairs of boots" matches with a single thing present. Choosing among them is left
    // to the caller.
    check_parses("%i", items, ({
        ({ "get sword", "'get' %i", 1, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        // The red sword's plural is made from its noun, the blue one has its own.
        ({ "get swords", "'get' %i", 1, ({ ({ 0, "<red sword>", "<blue sword>" }) }) }),
        ({ "get 2 swords", "'get' %i", 1, ({ ({ 2, "<red sword>", "<blue sword>" }) }) }),
        ({ "get 2 sword", "'get' %i", 0, ({ KEPT }) }), // a number over 1 wants a plural
        ({ "get second sword", "'get' %i", 1, ({ ({ -2, "<red sword>", "<blue sword>" }) }) }),
        ({ "get one sword", "'get' %i", 1, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        ({ "get red sword", "'get' %i", 1, ({ ({ 1, "<red sword>" }) }) }),
        ({ "get red big sword", "'get' %i", 1, ({ ({ 1, "<red sword>" }) }) }),
        ({ "get big red sword", "'get' %i", 1, ({ ({ 1, "<red sword>" }) }) }),
        ({ "get blue sword", "'get' %i", 1, ({ ({ 1, "<blue sword>" }) }) }),
        ({ "get green sword", "'get' %i", 0, ({ KEPT }) }),
        ({ "get blades", "'get' %i", 1, ({ ({ 0, "<blue sword>" }) }) }),
        ({ "get all", "'get' %i", 1, ({ all }) }),
        ({ "get all swords", "'get' %i", 1, ({ ({ 0, "<red sword>", "<blue sword>" }) }) }),
        ({ "get all sword", "'get' %i", 0, ({ KEPT }) }),
        // The master's nouns, plurals and adjectives belong to everything.
        ({ "get thing", "'get' %i", 1, ({ ({ 1 }) + all[1..] }) }),
        ({ "get things", "'get' %i", 1, ({ all }) }),
        ({ "get the knife", "'get' %i", 1, ({ ({ 1, "<knife>" }) }) }),
        // Adjectives of several words, alone or after single ones.
        ({ "get very dark cloak", "'get' %i", 1, ({ ({ 1, "<cloak>" }) }) }),
        ({ "get very dark red cloak", "'get' %i", 1, ({ ({ 1, "<cloak>" }) }) }),
        ({ "get red very dark cloak", "'get' %i", 1, ({ ({ 1, "<cloak>" }) }) }),
        ({ "get dark cloak", "'get' %i", 0, ({ KEPT }) }),
        ({ "get very cloak", "'get' %i", 0, ({ KEPT }) }),
        // Nouns of several words and their plurals.
        ({ "get pair of boots", "'get' %i", 1, ({ ({ 1, "<boots>" }) }) }),
        ({ "get leather pair of boots", "'get' %i", 1, ({ ({ 1, "<boots>" }) }) }),
        ({ "get pairs of boots", "'get' %i", 1, ({ ({ 0, "<boots>" }) }) }),
        ({ "get 3 pairs of boots", "'get' %i", 1, ({ ({ 3, "<boots>" }) }) }),
        ({ "get pair of", "'get' %i", 0, ({ KEPT }) }),
        ({ "get Sword", "'get' %i", 0, ({ KEPT }) }), // case matters
        ({ " get sword", "'get' %i", 1, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        ({ "get", "'get' %i", 0, ({ KEPT }) }),
        ({ "get sword and knife", "'get' %i 'and' %i", 1,
           ({ ({ 1, "<red sword>", "<blue sword>" }), ({ 1, "<knife>" }) }) }),
        ({ "get red sword and blue sword", "'get' %i 'and' %i", 1,
           ({ ({ 1, "<red sword>" }), ({ 1, "<blue sword>" }) }) }),
    }));
}

void single_objects() {
    // "%o" gives the bare object instead of an array with a number. In the row with '%o %o' the
    // first one has used up the only noun, so the result is 0, yet the first variable keeps the
    // sword it was given.
    check_parses("%o", items, ({
        ({ "get sword", "'get' %o", 1, ({ "<red sword>" }) }),
        ({ "get blue sword", "'get' %o", 1, ({ "<blue sword>" }) }),
        ({ "get swords", "'get' %o", 1, ({ "<red sword>" }) }), // the plurals count too
        ({ "get thing", "'get' %o", 1, ({ "<red sword>" }) }),
        ({ "get ghost", "'get' %o", 0, ({ KEPT }) }),
        ({ "put knife in box", "'put' %o 'in' %o", 1, ({ "<knife>", "<box>" }) }),
        ({ "put knife in the wooden box", "'put' %o 'in' %o", 1, ({ "<knife>", "<box>" }) }),
        ({ "look quickly at box", "'look' %s 'at' %o", 1, ({ "quickly", "<box>" }) }),
        ({ "look at box", "'look' %s 'at' %o", 1, ({ "", "<box>" }) }),
        ({ "get sword", "'get' %o %o", 0, ({ "<red sword>", KEPT }) }),
        // Values past the variables are dropped.
        ({ "put knife in box", "'put' %o 'in' %o", 1, ({ "<knife>" }) }),
    }));
    // Entries that are no objects match through the master's words only,
    // and "%i" passes them over.
    // Every candidate the words name is taken, and the command goes on after
    // the longest of their nouns.
    check_parses("%i: the longest noun", ({ thing("rack", ({ "sword rack" }), 0, 0), red }), ({
        ({ "get sword rack", "'get' %i", 1, ({ ({ 1, "<rack>", "<red sword>" }) }) }),
    }));
    // In the first row the value 0 is a successful match and not a failure: the first candidate is
    // itself 0 and "thing" is a word of the master. "%i" skips it and the string, and reports only
    // the knife.
    check_parses("%o and %i among other values", ({ 0, "text", knife }), ({
        ({ "get thing", "'get' %o", 1, ({ 0 }) }),
        ({ "get knife", "'get' %o", 1, ({ "<knife>" }) }),
        ({ "get thing", "'get' %i", 1, ({ ({ 1, "<knife>" }) }) }),
        ({ "get all", "'get' %i", 1, ({ ({ 0, "<knife>" }) }) }),
    }));
}

void words_and_alternatives() {
    // A result of 0 does not mean that nothing was assigned. In "say a to b to c" the "%s" stops
    // at the first "to" and "%w" takes "b"; the words left over make the parse fail, but both
    // values stay. An alternative uses a variable only if it takes a value: with "'at' / %w %o"
    // and "look at box", 'at' takes none, so the box lands in the first variable.
    check_parses("%s, %w, quoted and optional words, alternatives", items, ({
        ({ "say hello there", "'say' %s", 1, ({ "hello there" }) }),
        ({ "say", "'say' %s", 1, ({ "" }) }),
        ({ "hello", "%s", 1, ({ "hello" }) }),
        ({ "say hello to bob", "'say' %s 'to' %w", 1, ({ "hello", "bob" }) }),
        ({ "say a to b to c", "'say' %s 'to' %w", 0, ({ "a", "b" }) }), // %s takes as few as it can
        ({ "say hi to", "'say' %s 'to' %w", 0, ({ "hi", KEPT }) }),
        ({ "say hi", "'say' %s 'to' %w", 0, ({ KEPT, KEPT }) }),
        ({ "give bob", "'give' %w", 1, ({ "bob" }) }),
        ({ "give", "'give' %w", 0, ({ KEPT }) }),
        ({ "give  bob", "'give' %w", 0, ({ "" }) }), // two blanks: an empty word
        ({ "get sword please", "'get' %i [please]", 1, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        // The optional word needs a word to look at; values found stay.
        ({ "get sword", "'get' %i [please]", 0, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        ({ "get sword now", "'get' %i [please]", 0, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        ({ "get sword now", "'get' %i", 0, ({ ({ 1, "<red sword>", "<blue sword>" }) }) }),
        ({ "look box", "'look' [at] %o", 1, ({ "<box>" }) }),
        ({ "look at box", "'look' [at] %o", 1, ({ "<box>" }) }),
        ({ "look in box", "'look' 'at' / 'in' %o", 1, ({ "<box>" }) }),
        ({ "look at box", "'look' 'at' / 'in' %o", 1, ({ "<box>" }) }),
        ({ "look in box", "'look' 'at' / / 'in' %o", 1, ({ "<box>" }) }),
        ({ "look under box", "'look' 'at' / 'in' %o", 0, ({ KEPT }) }),
        ({ "look at box", "'look' 'at' / %w %o", 1, ({ "<box>", KEPT }) }),
        ({ "get 5", "'get' %d / %w", 1, ({ 5 }) }),
        ({ "get foo", "'get' %d / %w", 1, ({ "foo" }) }),
        ({ "look box", "'look' here %o", 1, ({ "<box>" }) }), // a plain word takes nothing
        // A plain word that begins with a directive's letter acts as it.
        ({ "hit sword with knife", "'hit' %o with %o", 1, ({ "<red sword>", "with", "<knife>" }) }),
        ({ "x", "'x' %s", 1, ({ "", KEPT }) }),
        ({ "", "%s", 0, ({ KEPT }) }),
        ({ "get sword", "", 0, ({ }) }),
    }));
    // The longest preposition wins: "in front of" is taken whole although "in" would fit too. In
    // "in front box" only "in" fits, and the following "%o" then fails on "front".
    check_parses("%p", items, ({
        ({ "put knife in box", "'put' %o %p %o", 1, ({ "<knife>", "in", "<box>" }) }),
        ({ "put knife in front of box", "'put' %o %p %o", 1, ({ "<knife>", "in front of", "<box>" }) }),
        ({ "put knife in front box", "'put' %o %p %o", 0, ({ "<knife>", "in", KEPT }) }),
        ({ "put knife beside box", "'put' %o %p %o", 0, ({ "<knife>", KEPT, KEPT }) }),
    }));
}

void numbers() {
    // Pairs of a word and its value. Ordinals are negative, so "first" is -1 and "twentyfirst" is
    // -21, while "all" is 0. Digits are read up to the first other character, so "12abc" is 12,
    // and a number too large stops at 2147483647, the largest 32-bit integer.
    mixed *cases = ({
        "12", 12, "12abc", 12, "0", 0, "+5", 5, "99999999999", 2147483647, "all", 0,
        "one", 1, "twelve", 12, "twenty", 20, "twentyone", 21, "ninetynine", 99,
        "first", -1, "tenth", -10, "nineteenth", -19, "twentieth", -20, "twentyfirst", -21,
        "ninetyninth", -99,
    });
    // A plus sign is accepted above but a minus sign is not. Compounds are written without a
    // hyphen, case matters, and "twentyten" fails because a ten cannot follow a twenty.
    string *not_numbers = ({ "-3", "hundred", "twenty-one", "Twenty", "twentyten", "x12" });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_same(parse("count " + cases[i], ({ }), "'count' %d", 1), ({ 1, cases[i + 1] }),
                    sprintf("%%d: %O", cases[i]));
    foreach (string word in not_numbers)
        expect_same(parse("count " + word, ({ }), "'count' %d", 1), ({ 0, KEPT }),
                    sprintf("%%d: %O is no number", word));
    // The empty word is used up by "%d" as a 0, so "%w" goes on to the "x" behind the second
    // blank.
    expect_same(parse("count  x", ({ }), "'count' %d %w", 2), ({ 1, 0, "x" }),
                "%d: the empty word between two blanks is 0");
}

// Things that declare only their nouns are found by the plurals made of them.
void plurals() {
    // Pairs of a noun and its expected plural. "ab" stays as it is, and the long rows mark a
    // bound: a noun of 91 letters still gets its "s", one of 92 is left unchanged. With "of" in
    // the noun the first word takes the plural, otherwise the last one does, as in "red cloaks".
    mixed *cases = ({
        "knife", "knives", "leaf", "leaves", "torch", "torches", "wish", "wishes",
        "glass", "glasses", "box", "boxes", "fox", "foxes", "ox", "oxen",
        "berry", "berries", "key", "keys", "day", "days", "soliloquy", "soliloquies",
        "house", "houses", "tooth", "teeth", "foot", "feet", "man", "men",
        "woman", "women", "child", "children", "sheep", "sheep", "goose", "geese",
        "mouse", "mice", "deer", "deer", "moose", "moose", "corpse", "corpses",
        "ab", "ab", repeat("a", 92), repeat("a", 92), repeat("a", 91), repeat("a", 91) + "s",
        "pair of boots", "pairs of boots", "suit of mail", "suits of mail",
        "red cloak", "red cloaks",
    });
    // Pairs of a noun and a form that must be refused. The irregular and special endings replace
    // the regular one; they are not accepted beside it.
    string *wrong = ({ "knife", "knifes", "tooth", "tooths", "box", "boxen", "key", "kies" });
    for (int i = 0; i < sizeof(cases); i += 2) {
        object ob = thing(cases[i], ({ cases[i] }), 0, 0);
        // The 2 matters: a number over 1 is matched by plurals only, so the row cannot pass by way
        // of the singular noun. For "knife" the expected list is ({ 1, ({ 2, "<knife>" }) }).
        expect_same(parse("get 2 " + cases[i + 1], ({ ob }), "'get' %i", 1),
                    ({ 1, ({ 2, "<" + cases[i] + ">" }) }), sprintf("the plural of %O", cases[i]));
    }
    for (int i = 0; i < sizeof(wrong); i += 2)
        expect_same(parse("get 2 " + wrong[i + 1], ({ thing(wrong[i], ({ wrong[i] }), 0, 0) }),
                          "'get' %i", 1),
                    ({ 0, KEPT }), sprintf("%O is not the plural of %O", wrong[i + 1], wrong[i]));
}

void livings() {
    object guard = thing("guard", ({ "guard" }), 0, 0), bob = thing("bob", ({ "bob" }), 0, 0);
    // Living but without a living name, so the guard can be found only as a candidate. bob is the
    // opposite case: he has a living name and is not a candidate.
    guard->make_living(0);
    bob->make_living("bob"); // not among the candidates
    // The two ways of finding give different shapes. A candidate comes in an array with its
    // number, as ({ 1, "<guard>" }), while one found by living name is the bare object. A caller
    // of "%l" has to handle both.
    check_parses("%l", ({ red, guard }), ({
        ({ "kill guard", "'kill' %l", 1, ({ ({ 1, "<guard>" }) }) }),
        ({ "kill 2 guards", "'kill' %l", 1, ({ ({ 2, "<guard>" }) }) }),
        ({ "kill sword", "'kill' %l", 0, ({ KEPT }) }), // not living
        ({ "kill bob", "'kill' %l", 1, ({ "<bob>" }) }), // by living name
        ({ "kill bob now", "'kill' %l %w", 1, ({ "<bob>", "now" }) }),
        ({ "kill nobody", "'kill' %l", 0, ({ KEPT }) }),
        ({ "kill one bob", "'kill' %l", 0, ({ KEPT }) }), // the number is given back
    }));
    // Undone so that neither of them is still a living when the later tests run.
    guard->stop_living();
    bob->stop_living();
    expect_eq(this_player(), 0, "no command giver is left behind");
}

// The master's words are asked anew each call; answers of the wrong kind
// give no list.
void master_words() {
    // The word lists live in the master, which every test shares, so the old ones are saved here
    // and put back at the end.
    mixed nouns = master()->query_parse_words("nouns");
    mixed prepositions = master()->query_parse_words("prepositions");
    mixed all = master()->query_parse_words("all");

    // A string where a list is expected counts as no list, so "thing" stops being a noun.
    master()->set_parse_words("nouns", "thing");
    // The 5 is passed over and does not spoil the list: "into" is still recognised. "in" is no
    // longer listed, so a command that worked before now fails.
    master()->set_parse_words("prepositions", ({ 5, "into" }));
    // The new all-word replaces the old one for "%i" and also for "%d", where "every" now reads as
    // 0.
    master()->set_parse_words("all", "every");
    check_parses("changed master words", items, ({
        ({ "get thing", "'get' %i", 0, ({ KEPT }) }),
        ({ "get every", "'get' %i", 1, ({ ({ 0, "<red sword>", "<blue sword>", "<knife>", "<box>",
                                              "<boots>", "<cloak>" }) }) }),
        ({ "get all", "'get' %i", 0, ({ KEPT }) }),
        ({ "count every", "'count' %d", 1, ({ 0 }) }),
        ({ "put knife into box", "'put' %o %p %o", 1, ({ "<knife>", "into", "<box>" }) }),
        ({ "put knife in box", "'put' %o %p %o", 0, ({ "<knife>", KEPT, KEPT }) }),
    }));
    // With 0 there is neither a preposition nor an all-word, and those commands fail without
    // raising an error.
    master()->set_parse_words("prepositions", 0);
    master()->set_parse_words("all", 0);
    check_parses("no prepositions, no all-word", items, ({
        ({ "put knife into box", "'put' %o %p %o", 0, ({ "<knife>", KEPT, KEPT }) }),
        ({ "get all", "'get' %i", 0, ({ KEPT }) }),
    }));
    // Later tests need these words: applies() still asks for "thing" and expects the master's
    // nouns to answer.
    master()->set_parse_words("nouns", nouns);
    master()->set_parse_words("prepositions", prepositions);
    master()->set_parse_words("all", all);
    expect_same(parse("get thing", ({ knife }), "'get' %o", 1), ({ 1, "<knife>" }),
                "the master's words are back");
}

// The candidates given as an object: its deep inventory, itself first. A
// deep nesting needs no deep recursion.
void inventories() {
    object bag = thing("bag", ({ "bag" }), 0, 0), coin = thing("coin", ({ "coin" }), 0, 0);
    object pebble = thing("pebble", ({ "pebble" }), 0, 0), top, ob;
    // The coin is inside the pebble, which is inside the bag, so finding the coin takes more than
    // the bag's direct contents.
    pebble->move(bag);
    coin->move(pebble);
    check_parses("an object's deep inventory", bag, ({
        ({ "get coin", "'get' %i", 1, ({ ({ 1, "<coin>" }) }) }),
        ({ "get all", "'get' %i", 1, ({ ({ 0, "<bag>", "<pebble>", "<coin>" }) }) }),
        ({ "get bag", "'get' %o", 1, ({ "<bag>" }) }),
    }));
    top = thing("doll", ({ "doll" }), 0, 0);
    ob = top;
    // Each new doll goes inside the one before, which ends as a chain of 1001 things with top on
    // the outside.
    for (int i = 0; i < 1000; i++) {
        object inner = thing("doll", ({ "doll" }), 0, 0);
        inner->move(ob);
        ob = inner;
    }
    // Only the innermost doll gets the adjective, so a match proves that the search went all the
    // way down. Every doll has the noun, and the adjective alone tells this one apart.
    ob->setup("smallest doll", ({ "doll" }), 0, ({ "smallest" }));
    expect_same(parse("get smallest doll", top, "'get' %i", 1), ({ 1, ({ 1, "<smallest doll>" }) }),
                "a thousand things, one inside the other");
}

void long_texts() {
    // Joined by blanks these make a command of 7999 characters. In the first check each word has
    // its own quoted word in the pattern, so the pattern has 4000 elements as well.
    string *words = allocate(4000, "x");
    expect_eq(parse_command(implode(words, " "), ({ }), implode(map(words, (: "'" + $1 + "'" :)), " ")),
              1, "a long pattern against a long command");
    // "%s" takes as few words as it can and has to be extended over all 4000 before 'y' fits. No
    // variable is passed, so the text it found is dropped.
    expect_eq(parse_command(implode(words, " ") + " y", ({ }), "%s 'y'"), 1,
              "a %s over a long command");
}

// Every candidate is asked each question once a call, whatever the pattern.
void applies() {
    object a = thing("sword", ({ "sword" }), 0, 0), b = thing("blade", ({ "blade" }), ({ "blades" }), 0);
    // Not cloned by thing() and so not in made: run leaves this shared object loaded.
    object plain = load_object("/test/obj/plain");
    mixed v;

    // The pattern has two directives that look at the candidates, but the answers of the first
    // serve the second too: three questions to each thing, not six.
    expect_eq(parse_command("get sword and blade", ({ a, b }), "'get' %i 'and' %o"), 1,
              "two elements over the same candidates");
    expect_same(({ a->query_asked(), b->query_asked() }), ({ 3, 3 }), "each list asked once");
    parse_command("get sword", ({ a, b }), "'get' %i");
    expect_same(({ a->query_asked(), b->query_asked() }), ({ 6, 6 }), "and again in the next call");
    // a is the first candidate and matches, so its count rises from 6 to 9 while b stays at 6. The
    // order of the candidates therefore decides whose applies are called.
    parse_command("get sword", ({ a, b }), "'get' %o");
    expect_same(({ a->query_asked(), b->query_asked() }), ({ 9, 6 }),
                "%o asks no further than the first that matches");
    // Neither call gets as far as the candidates, so both counts must still be 9 and 6.
    parse_command("", ({ a, b }), "'get' %o");
    parse_command("get sword", ({ a, b }), "");
    expect_same(({ a->query_asked(), b->query_asked() }), ({ 9, 6 }),
                "an empty command or pattern asks nothing");
    // Once a plural named one candidate, the others answer to plurals only.
    check_parses("plurals after a plural", ({ b, thing("odd", ({ "blades" }), ({ }), 0) }), ({
        ({ "get blades", "'get' %i", 1, ({ ({ 0, "<blade>" }) }) }),
    }));
    // An object without the applies answers to the master's words alone.
    check_parses("without applies", ({ plain, a }), ({
        ({ "get thing", "'get' %i", 1, ({ ({ 1, "/test/obj/plain", "<sword>" }) }) }),
        ({ "get plain", "'get' %i", 0, ({ KEPT }) }),
    }));
}

// Applies that raise errors, destruct candidates or call parse_command.
void misbehaving_applies() {
    // The stone behaves throughout. The others share the noun "sword", so that one command
    // addresses every candidate in a list and the order of the list decides what has happened by
    // the time of each turn.
    object good = thing("stone", ({ "stone" }), 0, 0), bad = thing("sword", ({ "sword" }), 0, 0);
    object self = thing("sword", ({ "sword" }), 0, 0), killer = thing("sword", ({ "sword" }), 0, 0);
    object victim = thing("sword", ({ "sword" }), 0, 0), nester = thing("sword", ({ "sword" }), 0, 0);
    mixed w = KEPT, found = KEPT;

    // The trick stays set on purpose: the nested parse at the end needs bad to fail again.
    bad->set_trick("error", 0);
    // "%w" has already matched "get" when "%i" asks bad for its nouns. Values are handed over only
    // after the whole parse, so w must still hold KEPT after the error.
    expect_eq(catch(parse_command("get sword", ({ good, bad }), "%w %i", w, found)),
              "*no nouns today\n", "an error raised by an apply");
    expect_same(({ w, found }), ({ KEPT, KEPT }), "an error assigns nothing");
    expect_same(parse("get stone", ({ good }), "'get' %o", 1), ({ 1, "<stone>" }),
                "the next call works");

    // self is asked first and vanishes while answering. Only the stone remains, which is no sword,
    // so the result is 0.
    self->set_trick("destruct", 0);
    expect_same(parse("get sword", ({ self, good }), "'get' %i", 1), ({ 0, KEPT }),
                "a candidate that destructs itself is not taken");
    expect_eq(self, 0, "it is gone");

    // killer comes first in the list and removes victim while it answers its own questions, so
    // victim is gone before it is asked and the result lists the killer alone.
    killer->set_trick("destruct other", victim);
    expect_same(parse("get sword", ({ killer, victim }), "'get' %i", 1), ({ 1, ({ 1, "<sword>" }) }),
                "a candidate destructed before its turn is passed over");
    expect_eq(victim, 0, "the victim is gone");
    // The first victim is destructed, so this order needs a new pair.
    victim = thing("sword", ({ "sword" }), 0, 0);
    killer = thing("sword", ({ "sword" }), 0, 0);
    killer->set_trick("destruct other", victim);
    // With the victim in front it has already been taken when killer destructs it. Its place in
    // the value stays and reads as 0, so callers of "%i" must expect zeros among the objects.
    expect_same(parse("get sword", ({ victim, killer }), "'get' %i", 1), ({ 1, ({ 1, 0, "<sword>" }) }),
                "a candidate destructed after it was taken is 0");

    // nester parses again from inside its own apply, once for good and once for bad. The outer
    // parse must come through with its own candidates and words intact, even though one inner
    // parse ends in an error.
    nester->set_trick("nested", ({ good, bad }));
    expect_same(parse("get sword", ({ nester }), "'get' %i", 1), ({ 1, ({ 1, "<sword>" }) }),
                "an apply that parses again");
    expect_same(shown(nester->query_nested()), ({ 1, "<stone>", "*no nouns today\n" }),
                "the inner parses: one found its object, one raised an error");
}

void errors() {
    // Declared mixed so that a number can be passed where a string or an array belongs and the
    // check made at run time is the one tested.
    mixed number = 5, v;
    expect_eq(catch(parse_command(number, ({ }), "%s", v)),
              "*Bad argument 1 to parse_command\nExpected: string Got: 5.\n", "a command that is not a string");
    expect_eq(catch(parse_command("x", number, "%s", v)),
              "*Bad argument 2 to parse_command\nExpected: array or object Got: 5.\n",
              "candidates that are neither an object nor an array");
    expect_eq(catch(parse_command("x", ({ }), number, v)),
              "*Bad argument 3 to parse_command\nExpected: string Got: 5.\n", "a pattern that is not a string");
}

void run() {
    budget_call(0);
    // Must come before the tests that use items or the single things such as red and knife, which
    // are still 0 until then.
    make_things();
    items_by_words();
    single_objects();
    words_and_alternatives();
    numbers();
    plurals();
    livings();
    master_words();
    // The two heaviest tests each get a budget_call of their own: inventories clones over a
    // thousand things, and long_texts matches texts of 4000 words.
    budget_call(0);
    inventories();
    budget_call(0);
    long_texts();
    applies();
    misbehaving_applies();
    errors();
    // Some entries are 0 by now, since misbehaving_applies destructs several things, and a
    // container destructed here may take its contents along.
    foreach (object ob in made)
        if (ob)
            destruct(ob);
}
