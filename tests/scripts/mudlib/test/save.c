// The save text of values (save_variable / restore_variable) and object save
// files (save_object / restore_object): exact texts, round trips, refused
// text with its messages, and the file protocol.

#define HOLDER "/test/save/holder"
// One error text expected in protocol() spells this path out, so a change here needs the same
// change there.
#define DIR "/scratch/save"

// The save text of a class lists its members in declaration order without names: a: 1, b: "z" is
// expected as (/1,"z",/). Reordering the members changes the expected text.
class pair {
    int a;
    string b;
}

// The save text of whatever v reads back as: compares types and values.
string reread(string text) {
    // Going back to text makes arrays, mappings and classes comparable as plain strings, and the
    // spelling still shows the type: 1e+2 must come out as the float 100.000000, while 123abc
    // comes out as the integer 123.
    return save_variable(restore_variable(text));
}

// A float far beyond the largest one.
float infinity() {
    float f = 10.0;
    int i;
    // Six squarings take 10 through 1e2, 1e4, 1e8, 1e16 and 1e32 to 1e64. The fifth result still
    // fits a single-precision float, the sixth does not. The writer is expected to save the
    // overflowed value as the largest finite float.
    for (i = 0; i < 6; i++)
        f *= f;
    return f;
}

// Builds an array nested depth levels deep, counting the empty innermost one: nested(1) is ({ })
// and nested(3) is ({ ({ ({ }) }) }). A depth below 1 also gives ({ }).
mixed *nested(int depth) {
    mixed *a = ({ });
    while (--depth > 0)
        a = ({ a });
    return a;
}

// Each case pairs a value with its exact save text. Objects and function pointers have no save
// text of their own and leave an empty one, so an array holding an object starts with a bare
// comma. A newline is written as a carriage return, and a real carriage return gets a backslash
// before it, which keeps a saved string on one line of a save file.
void writer_texts() {
    object ob = load_object("/test/obj/plain");
    mixed *self = ({ 0 });
    mixed *cases = ({
        ({ 0, "0" }),
        ({ -2147483647 - 1, "-2147483648" }),
        ({ 2147483647, "2147483647" }),
        ({ 1.5, "1.500000" }),
        ({ -0.25, "-0.250000" }),
        ({ 0.0, "0.000000" }),
        ({ 3000000000.0, "3000000000.000000" }),
        ({ infinity(), "340282346638528859811704183484516925440.000000" }),
        ({ -infinity(), "-340282346638528859811704183484516925440.000000" }),
        ({ "", "\"\"" }),
        ({ "a\"b\\c\nd\re", "\"a\\\"b\\\\c\rd\\\re\"" }),
        ({ ({ }), "({})" }),
        ({ ({ 1, "x", ({ }) }), "({1,\"x\",({}),})" }),
        ({ ([ ]), "([])" }),
        ({ ([ "k": ({ 1 }) ]), "([\"k\":({1,}),])" }),
        ({ new(class pair, a: 1, b: "z"), "(/1,\"z\",/)" }),
        ({ ob, "" }),
        ({ ({ ob, 2 }), "({,2,})" }),
        ({ (: 1 :), "" }),
    });
    foreach (mixed *c in cases)
        expect_eq(save_variable(c[0]), c[1], sprintf("save_variable gives %O", c[1]));

    // Three opening brackets are enough here, as the point is that no error comes at the limit;
    // reader_values() compares the whole text of the same depth.
    expect_eq(save_variable(nested(25))[0..5], "({({({", "25 levels of nesting are saved");
    expect_eq(catch(save_variable(nested(26))),
              "*Mappings and/or arrays nested too deep (25) for save_object\n",
              "a 26th level is refused");
    // The array has endless depth once it holds itself, so the nesting limit is what stops the
    // writer, with the same message as for 26 levels.
    self[0] = self;
    expect_eq(catch(save_variable(self)),
              "*Mappings and/or arrays nested too deep (25) for save_object\n",
              "an array holding itself is refused");
    // Breaks the cycle, as an array that refers to itself would keep its reference count above
    // zero and stay in memory.
    self[0] = 0;
}

// The reader takes more than the writer produces. The opening bracket decides the kind of value,
// so ({1,2,/) is still an array; an empty element reads as 0; of two equal mapping keys the later
// value stays; and text that starts no known value reads as 0.
void reader_values() {
    string deep = save_variable(nested(25));
    mixed *cases = ({
        // text, the save text of what it reads back as
        ({ "1e+2", "100.000000" }),
        ({ "1.5e-1", "0.150000" }),
        ({ "-2147483648", "-2147483648" }),
        ({ "2147483648", "-2147483648" }), // 32-bit arithmetic
        ({ "123abc", "123" }),            // the rest after a number is ignored
        ({ "1.", "1.000000" }),
        ({ "", "0" }),
        ({ "abc", "0" }),
        ({ "3000000000.000000", "3000000000.000000" }),
        ({ "340282346638528859811704183484516925440.000000",
           "340282346638528859811704183484516925440.000000" }),
        ({ "({1,2,})", "({1,2,})" }),
        ({ "({1,2,/)", "({1,2,})" }),
        ({ "(/1,2,})", "(/1,2,/)" }),
        ({ "({,,})", "({0,0,})" }),
        ({ "({})", "({})" }),
        ({ "([1:2,1:3,])", "([1:3,])" }),
        ({ "([\"k\":({1,\"a,b\",}),])", "([\"k\":({1,\"a,b\",}),])" }),
        ({ "([:,])", "([0:0,])" }),
        ({ "\"\\q\"", "\"q\"" }),
    });
    foreach (mixed *c in cases)
        expect_eq(reread(c[0]), c[1], sprintf("restore_variable(%O)", c[0]));

    // These two lines reverse the writer's treatment of line ends: a bare carriage return stands
    // for a newline, and one after a backslash stands for itself.
    expect_eq(restore_variable("\"a\rb\""), "a\nb", "a carriage return reads as a newline");
    expect_eq(restore_variable("\"a\\\rb\""), "a\rb", "an escaped carriage return stays one");
    // The comparison is done here on the floats themselves, as the save text shows six decimals
    // and would hide a small difference.
    expect_eq(restore_variable("1.5") == 1.5, 1, "a float reads back equal");
    expect_eq(restore_variable("0.100000") == 0.1, 1, "0.1 reads back as the float 0.1");
    expect_eq(save_variable(restore_variable(deep)), deep, "25 levels read back");
}

// The messages name restore_object even though restore_variable raises them, and catch() puts the
// "*" in front. Inside an array a bad number keeps its numeric message, but an unfinished string
// is reported as a bad array. The too deep case is wrapped in brackets by hand, because
// save_variable refuses to write 26 levels.
void reader_errors() {
    string bad_general = "*restore_object(): Illegal general format.\n";
    string bad_numeric = "*restore_object(): Illegal numeric format.\n";
    string bad_array = "*restore_object(): Illegal array format.\n";
    string bad_mapping = "*restore_object(): Illegal mapping format.\n";
    string bad_str = "*restore_object(): Illegal string format.\n";
    string bad_cls = "*restore_object(): Illegal class format.\n";
    mixed *cases = ({
        ({ "1e2", bad_numeric }),   // the exponent needs its sign
        ({ "-a", bad_numeric }),
        ({ "1.x", bad_numeric }),
        ({ "1.5ex", bad_numeric }),
        ({ "1e+400", bad_numeric }), // beyond any float
        ({ "(x", bad_general }),
        ({ "(", bad_general }),
        ({ "({1,2})", bad_array }), // the last element lacks its ","
        ({ "({\"abc,})", bad_array }),
        ({ "({1,])", bad_array }),
        ({ "({abc,})", bad_array }),
        ({ "({1x,})", bad_numeric }),
        ({ "({-,})", bad_numeric }),
        ({ "({(x,})", bad_general }),
        ({ "({", bad_array }),
        ({ "({1,", bad_array }),
        ({ "([1:2])", bad_mapping }),
        ({ "([1,])", bad_mapping }),
        ({ "([1:2,3:])", bad_mapping }),
        ({ "([1:2,})", bad_mapping }),
        ({ "([\"a\":({1,}]),", bad_array }), // the inner array's closing is wrong
        ({ "(/1,2,])", bad_cls }),
        ({ "\"abc", bad_str }),
        ({ "\"abc\\", bad_str }), // a backslash at the very end
        ({ "\"abc\"x", bad_str }),
        ({ "({\"a\\", bad_array }),
        ({ "({" + save_variable(nested(25)) + ",})", bad_array }), // a 26th level
    });
    foreach (mixed *c in cases)
        expect_eq(catch(restore_variable(c[0])), c[1], sprintf("restore_variable(%O) is refused", c[0]));
}

// ---- Save files ----

object holder() {
    // The caller owns the clone and destructs it when done.
    object ob = clone_object(HOLDER);
    ob->fill();
    return ob;
}

void save_files() {
    // The expected text has no line for zero and undef, as variables holding the integer 0 are
    // left out when the zeros flag is 0; the float fzero is written all the same. Static variables
    // and those of the static inherit are missing too, and thing, an object, keeps its name with
    // an empty value.
    object ob = holder(), back;
    string expected = "#/test/save/holder.c\n"
                      "base_count 7\n"
                      "number 42\n"
                      "real 1.500000\n"
                      "text \"a\\\"b\\\\c\rd\"\n"
                      "list ({1,\"two\",({3,}),})\n"
                      "map ([\"k\":({1,}),])\n"
                      "pt (/1,2,/)\n"
                      "thing \n"
                      "fzero 0.000000\n";

    expect_eq(ob->save_to(DIR + "/holder", 0), 1, "save_object succeeds");
    expect_eq(read_file(DIR + "/holder.o"), expected,
              "the save file: the blueprint's name, then the saved variables in order");
    expect_eq(file_size(DIR + "/holder.o.tmp"), -1, "no temporary file is left");
    expect_eq(ob->save_to(DIR + "/holder.c", 0), 1, "a name ending in .c saves to .o");
    expect_eq(read_file(DIR + "/holder.o"), expected, "the same file");

    ob->save_to(DIR + "/zeros", 1);
    expect_eq(read_file(DIR + "/zeros.o", 10, 2), "zero 0\nfzero 0.000000\n",
              "with zeros kept a variable holding 0 is written");
    expect_eq(read_file(DIR + "/zeros.o", 12), "undef 0\n", "and so is one never set");

    back = clone_object(HOLDER);
    // The saved holder has 9 and 5 in these two, so the values 3 and 4 would change if the restore
    // touched them.
    back->set_var("quiet", 3);
    back->set_var("hidden", 4);
    expect_eq(back->restore_from(DIR + "/holder", 0), 1, "restore_object succeeds");
    foreach (string name in ({ "number", "real", "text", "pt" }))
        expect_eq(back->query_var(name), ob->query_var(name), name + " is restored");
    // Arrays are compared through their save text, since two separate arrays with the same
    // contents are not equal to ==.
    expect_eq(save_variable(back->query_var("list")), "({1,\"two\",({3,}),})", "list is restored");
    expect_eq(back->query_var("map")["k"][0], 1, "map is restored");
    expect_eq(back->query_var("pt_x"), 1, "the class keeps its members");
    expect_eq(back->query_var("thing"), 0, "an object comes back as 0");
    expect_eq(back->query_base_count(), 7, "an inherited variable is restored");
    expect_eq(back->query_var("quiet"), 3, "a variable of a static inherit is left alone");
    expect_eq(back->query_var("hidden"), 4, "a static variable is left alone");

    // The file has no line for zero, because it was saved as 0 without the zeros flag. The 5
    // therefore survives a restore with noclear and is wiped by one without it.
    back->set_var("zero", 5);
    back->restore_from(DIR + "/holder", 1);
    expect_eq(back->query_var("zero"), 5, "with noclear a variable not in the file keeps its value");
    back->restore_from(DIR + "/holder", 0);
    expect_eq(back->query_var("zero"), 0, "without it every saved variable is cleared first");

    expect_eq(back->restore_from(DIR + "/none", 0), 0, "a missing file restores nothing");
    write_file(DIR + "/empty.o", "", 1);
    expect_eq(back->restore_from(DIR + "/empty", 0), 0, "an empty file restores nothing");
    destruct(ob);
    destruct(back);
}

// Hand-written save files: what each restores into a fresh holder.
void hand_written() {
    // Lines are applied one at a time as they are read, so an error leaves a half restored object:
    // with a bad list in the middle, number already holds 5 while text, which comes after it, is
    // still 0. Unknown and static names are skipped without an error, and the last of two lines
    // for one variable counts.
    object ob;
    mixed *cases = ({
        // text, variable, value after the restore, the error or 0
        ({ "#/x.c\nnumber 5\n\nreal 2.0\n", "real", 0.0, 0 }), // an empty line ends it
        ({ "#/x.c\nnumber 5\n\nreal 2.0\n", "number", 5, 0 }),
        ({ "number 6\r\ntext \"x\"\r\n", "text", "x", 0 }),
        ({ "# a comment\nnumber 9", "number", 9, 0 }),
        ({ "unknown 5\nnumber 3\n", "number", 3, 0 }),
        ({ "hidden 9\n", "hidden", 4, 0 }),
        ({ "number 1\nnumber 2\n", "number", 2, 0 }),
        ({ "numberonly\n", "number", 0, "*restore_object(): Illegal file format.\n" }),
        ({ repeat("n", 100) + " 1\n", "number", 0, "*restore_object(): Illegal file format.\n" }),
        ({ "number 5\nlist ({1,2})\ntext \"x\"\n", "number", 5,
           "*restore_object(): Illegal array format while restoring list.\n" }),
        ({ "number 5\nlist ({1,2})\ntext \"x\"\n", "text", 0,
           "*restore_object(): Illegal array format while restoring list.\n" }),
        ({ "number 1e2\n", "number", 0, "*restore_object(): Illegal numeric format while restoring number.\n" }),
        ({ "list (q\n", "list", 0, "*restore_object(): Illegal general format while restoring list.\n" }),
        ({ "map ([1:2])\n", "map", 0, "*restore_object(): Illegal mapping format while restoring map.\n" }),
        ({ "text \"abc\n", "text", 0, "*restore_object(): Illegal string format while restoring text.\n" }),
        ({ "list (/1,])\n", "list", 0, "*restore_object(): Illegal class format while restoring list.\n" }),
    });
    foreach (mixed *c in cases) {
        // A new, unfilled holder for each case, so that no value left by the previous text can
        // pass for a restored one.
        ob = clone_object(HOLDER);
        // Gives the static variable a value that the line "hidden 9" would visibly overwrite.
        ob->set_var("hidden", 4);
        write_file(DIR + "/hand.o", c[0], 1);
        // catch() answers 0 when nothing was raised, which is why cases that succeed carry 0 as
        // their error.
        expect_eq(catch(ob->restore_from(DIR + "/hand", 0)), c[3], sprintf("restoring %O", c[0]));
        expect_eq(ob->query_var(c[1]), c[2], sprintf("then %s of %O", c[1], c[0]));
        destruct(ob);
    }

    // With noclear a variable whose text is refused keeps its old value.
    ob = clone_object(HOLDER);
    ob->set_var("list", ({ 7 }));
    write_file(DIR + "/hand.o", "number 5\nlist ({1,2})\n", 1);
    expect_eq(catch(ob->restore_from(DIR + "/hand", 1)),
              "*restore_object(): Illegal array format while restoring list.\n", "noclear: the error");
    expect_eq(ob->query_var("list")[0], 7, "noclear: the old value stays");
    destruct(ob);
}

// What a failed save leaves behind. The text goes to a file ending in .o.tmp first and takes its
// real name at the end, so a failure on the way must keep the old save file and leave no temporary
// one.
void protocol() {
    object ob = holder();
    // The name has 14 characters of directory and slash plus 240 letters, 254 in all, which is
    // past the limit of 250.
    string old, long_name = DIR + "/" + repeat("l", 240);

    ob->save_to(DIR + "/kept", 0);
    old = read_file(DIR + "/kept.o");
    ob->set_var("list", nested(26));
    expect_eq(catch(ob->save_to(DIR + "/kept", 0)),
              "*Mappings and/or arrays nested too deep (25) for save_object\n",
              "an unsaveable value raises the error");
    expect_eq(read_file(DIR + "/kept.o"), old, "and the old save file stays as it was");
    expect_eq(file_size(DIR + "/kept.o.tmp"), -1, "without a temporary file left behind");

    // Makes the object saveable again; with the 26 levels still in place the saves below would
    // stop at the nesting error instead of their own.
    ob->set_var("list", 0);
    // A directory already holds the name isdir.o, so the finished temporary file cannot be renamed
    // to it. This failure is answered with 0, while a temporary file that cannot be opened raises
    // an error.
    mkdir(DIR + "/isdir.o");
    expect_eq(ob->save_to(DIR + "/isdir", 0), 0, "a save that cannot take its name fails with 0");
    expect_eq(file_size(DIR + "/isdir.o.tmp"), -1, "and removes its temporary file");

    expect_eq(catch(ob->save_to(DIR + "/nodir/x", 0)),
              "*Could not open /scratch/save/nodir/x.o.tmp for a save.\n",
              "a temporary file that cannot be made");
    // The message puts its own slash before the name, so the leading one is cut off here.
    expect_eq(catch(ob->save_to(long_name, 0)),
              "*Could not open /" + long_name[1..] + ".o.tmp for a save.\n",
              "a save-file name over 250 characters is refused");
    expect_eq(catch(ob->save_to("/scratch/secret/x", 0)),
              "*Denied write permission in save_object().\n", "a refused write");
    expect_eq(catch(ob->restore_from("/scratch/secret/x", 0)),
              "*Denied read permission in restore_object().\n", "a refused read");

    // The runner left a link to a file outside the mudlib where the
    // temporary file of /data/victim goes: it is replaced, not written through.
    expect_eq(ob->save_to("/data/victim", 0), 1, "a save over a stale temporary link");
    expect_eq(read_file("/data/victim.o", 1, 1), "#/test/save/holder.c\n", "writes its own file");
    destruct(ob);
}

void run() {
    // The parent comes first, as mkdir makes a single directory at a time.
    mkdir("/scratch");
    mkdir(DIR);
    writer_texts();
    reader_values();
    reader_errors();
    save_files();
    hand_written();
    protocol();
}
