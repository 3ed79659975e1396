// dump_prog: an object's program described in a file, the sections its
// flags add, the default file, and the checks on the object's source and on
// the file written.

#define SAMPLE "/test/dump/sample"
#define D "/scratch/dump"

// The lines of a dump that match a pattern.
int lines_matching(string text, string pattern) {
    // regexp keeps the elements that match, so the size is the number of lines; a line with two
    // matches still counts once.
    return sizeof(regexp(explode(text, "\n"), pattern));
}

void sections() {
    object ob = load_object(SAMPLE);
    string plain, full;

    // The two queries below report the master's most recent checks, so they follow this call
    // directly, before any further file operation.
    dump_prog(ob, 0, D + "/plain");
    expect_eq(master()->query_last_read(), "dump_prog /test/dump/sample.c",
              "the master is asked whether the source may be read");
    expect_eq(master()->query_last_write(), "dumpallobj /scratch/dump/plain",
              "and whether the file may be written");
    plain = read_file(D + "/plain");
    expect_eq(explode(plain, "\n")[0], "NAME: /test/dump/sample.c", "the name line");
    // The pattern spans whole lines, so the padding after each name and the order of the variables
    // are fixed by this check as well.
    expect(strsrch(plain, "\nVARIABLES:\n   0: visits      \n   1: greeting    \n") >= 0,
           "the variables by index");
    expect(strsrch(plain, "hello\\nthere\n") >= 0, "a string with its newline shown as \\n");
    expect_eq(strsrch(plain, "*** Disassembly ***"), -1, "flags 0: no disassembly");
    expect_eq(strsrch(plain, "*** Line Number Info ***"), -1, "flags 0: no line numbers");

    dump_prog(ob, 3, D + "/full");
    full = read_file(D + "/full");
    // The slice is as long as the plain dump, so the flags may only append sections and must leave
    // the tables the same, character for character.
    expect_eq(full[0..strlen(plain) - 1], plain, "flags 3: the same tables first");
    expect_eq(lines_matching(full, "^;; Function greet$"), 1, "a header per function");
    expect_eq(lines_matching(full, "^[0-9a-f]+: call greet +[0-9]+$"), 1, "a local call");
    expect_eq(lines_matching(full, "^[0-9a-f]+: simul_efun \"expect\" 2$"), 1,
              "a simul_efun call by its name");
    // The literal holds four backslashes: the string keeps two, and the pattern reads those as one
    // real backslash before the n.
    expect_eq(lines_matching(full, "^[0-9a-f]+: short_string \"hello\\\\nthere\"$"), 1,
              "a string operand");
    // One table comes from the number switch in kind(), the other from the string switch in
    // word().
    expect_eq(lines_matching(full, "^      switch table \\(for [0-9a-f]+\\)$"), 2,
              "the switch tables");
    expect_eq(lines_matching(full, "^\t\"text\"\t[0-9a-f]+$"), 1, "a string case");
    expect_eq(lines_matching(full, "^\t1   \t<range start>$"), 1, "a range");
    expect_eq(lines_matching(full, "^[0-9]+ lines from 1 \\[test/dump/sample.c\\]$"), 1,
              "the file's stretch of lines");
    // Only a lower bound is asked, so a change in how many address ranges the code gives does not
    // fail the test.
    expect(lines_matching(full, "^ *[0-9a-f]+- *[0-9a-f]+: [0-9]+$") > 3, "address ranges");
}

void default_file() {
    object ob = load_object(SAMPLE);
    mixed not_a_name = 7;

    // Removing the file first makes sure that the text read below was written by this call and not
    // by an earlier run.
    rm("/PROG_DUMP");
    dump_prog(ob);
    expect_eq(explode(read_file("/PROG_DUMP"), "\n")[0], "NAME: /test/dump/sample.c",
              "one argument: the tables into /PROG_DUMP");
    // Flags 1 add a disassembly, which the dump before this one lacks, so finding its heading
    // proves that the default file was written again.
    dump_prog(ob, 1, not_a_name);
    expect(strsrch(read_file("/PROG_DUMP"), "*** Disassembly ***") >= 0,
           "a third argument that is not a string keeps /PROG_DUMP");
    rm("/PROG_DUMP");
}

// Swapping is invisible: a program written out comes back for its dump.
void swapped_out() {
    object ob = load_object(SAMPLE);

    swap(ob);
    dump_prog(ob, 1, D + "/swapped");
    expect_eq(lines_matching(read_file(D + "/swapped"), "^;; Function kind$"), 1,
              "the dump of a swapped-out object is complete");
    // greet() returns the text held in a variable, so this checks that the variables survived the
    // swap along with the code.
    expect_eq(ob->greet("me"), "hello\nthere me", "and the object still runs");
}

void errors() {
    object ob = load_object(SAMPLE);
    object hidden = load_object("/test/dump/secret");
    mixed not_flags = "3";

    expect_eq(catch(dump_prog(ob, 0, "/scratch/secret/d")),
              "*Invalid path '/scratch/secret/d' for writing.\n", "a file the master refuses");
    // The odd spelling must not get round the refusal, and the message repeats the argument rather
    // than a tidied path.
    expect_eq(catch(dump_prog(ob, 0, "scratch//secret/d")),
              "*Invalid path 'scratch//secret/d' for writing.\n", "named as it was given");
    expect_eq(catch(dump_prog(ob, 0, "/../outside")), "*Invalid path '/../outside' for writing.\n",
              "a path out of the mudlib");
    expect_eq(catch(dump_prog(ob, 0, D + "/no/such/dir")),
              "*Unable to open '/scratch/dump/no/such/dir' for writing.\n",
              "a file that cannot be created");
    expect_eq(catch(dump_prog(hidden, 1, D + "/secret")),
              "*Invalid path '/test/dump/secret.c' for reading.\n",
              "an object whose source may not be read");
    // A clone has a name of its own, but the check and the message go by the source file it was
    // made from.
    expect_eq(catch(dump_prog(clone_object("/test/dump/secret"), 1, D + "/secret")),
              "*Invalid path '/test/dump/secret.c' for reading.\n", "nor that of its clones");
    // A size of -1 means that no such file exists, so both refusals came before the output was
    // created.
    expect_eq(file_size(D + "/secret"), -1, "and nothing is written");
    expect_eq(catch(dump_prog(ob, not_flags)),
              "*Bad argument 2 to dump_prog()\nExpected: int Got: \"3\".\n",
              "flags that are not a number");
}

void run() {
    mkdir("/scratch");
    // The parent directory is made first; the results are ignored, so directories left by an
    // earlier run do no harm.
    mkdir(D);
    sections();
    default_file();
    swapped_out();
    errors();
}
