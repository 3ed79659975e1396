// File efuns and the path checks: what the master is asked, paths that are
// refused, symbolic links that lead out of the mudlib (made by the runner in
// /data/links), names with odd bytes, and every efun's results and errors.
// The master refuses /scratch/secret*, writes to /scratch/readonly* and
// /scratch/box/, and rewrites /scratch/alias.

#define D "/scratch/files"

// Turns a value into its saved text, so that arrays can be compared by their contents. A result of
// 0 becomes "0" and an empty array "({})", which keeps a failed listing apart from an empty one.
string text(mixed v) {
    return save_variable(v);
}

// Works through the master's own record: a file efun is called, then query_last_read() tells which
// operation and path the master was asked about. A refused path must leave that record untouched.
void path_checks() {
    string *refused;
    // Repeated slashes become one, a missing leading slash is added and a final "/." becomes "/".
    // So "//scratch///files/a" is judged as "/scratch/files/a", and "" and "." both as the root. A
    // trailing slash is kept. Dots that are just part of a name, as in "..b", change nothing.
    mixed *asked = ({
        // the path given, the path the master is asked about
        ({ "/scratch//files/a", "/scratch/files/a" }),
        ({ "scratch/files/a", "/scratch/files/a" }),
        ({ "//scratch///files/a", "/scratch/files/a" }),
        ({ "/scratch/files/", "/scratch/files/" }),
        ({ "/scratch/files/.", "/scratch/files/" }),
        ({ "/scratch/files//.", "/scratch/files/" }),
        ({ "/", "/" }),
        ({ "", "/" }),
        ({ ".", "/" }),
        ({ "/scratch/.hidden", "/scratch/.hidden" }),
        ({ "/scratch/..b/c", "/scratch/..b/c" }),
    });
    foreach (mixed *c in asked) {
        // The size itself does not matter here; the call is made so that the master is asked.
        file_size(c[0]);
        expect_eq(master()->query_last_read(), "file_size " + c[1], sprintf("the master judges %O", c[0]));
    }
    // These hold ".." as a whole component, a "." component before the end of the path, or a "#".
    // Compare "/scratch/files/." and "/scratch/..b/c" above, which are accepted.
    refused = ({ "../outside.c", "/../outside.c", "/scratch/../../outside.c", "/a/./b",
                         "./a", "a/..", "..", "a/../b", "a#b", "/test/obj/plain#0" });
    foreach (string path in refused) {
        // Puts a known record into the master first. Had the refused path reached the master, the
        // record would be overwritten and the second check would fail.
        file_size("/marker");
        expect_eq(file_size(path), -1, sprintf("%O is refused", path));
        expect_eq(master()->query_last_read(), "file_size /marker",
                  sprintf("%O is refused before the master is asked", path));
    }

    // The checks on the alias need this file: they expect its text, and its size of 9 characters
    // plus the newline, 10.
    write_file(D + "/real", "real text\n", 1);
    expect_eq(read_file("/scratch/alias"), "real text\n", "a path the master rewrites is used");
    expect_eq(file_size("/scratch/alias"), 10, "by every operation");
    expect_eq(read_file("/scratch/outside"), 0, "a rewritten path must be legal too");
    expect_eq(read_file("/scratch/secret"), 0, "a path the master refuses");
}

// The runner's links in /data/links: out_file and out_dir lead out of the
// mudlib, dangling leads to a missing file outside it, in_file and in_dir
// stay inside.
void symbolic_links() {
    string L = "/data/links/";
    // The value for a refusal depends on the efun: file_size and cp give -1, the others in this
    // function give 0. These are also the values for a missing file from file_size and read_file,
    // so a caller cannot tell the two cases apart.
    expect_eq(file_size(L + "out_file"), -1, "a link to a file outside is refused");
    expect_eq(read_file(L + "out_file"), 0, "it cannot be read");
    expect_eq(read_bytes(L + "out_file"), 0, "nor its bytes");
    expect_eq(write_file(L + "out_file", "x"), 0, "nor written");
    // For cp, -1 means that the source failed; a target that fails gives -2, as managing() shows.
    expect_eq(cp(L + "out_file", D + "/stolen"), -1, "nor copied");
    expect_eq(rm(L + "out_file"), 0, "nor removed");
    expect_eq(get_dir(L + "out_dir/"), 0, "a link to a directory outside cannot be listed");
    // Here the last name is an ordinary file and the link is a directory on the way to it. A check
    // that looked at the last component alone would let this path through.
    expect_eq(file_size(L + "out_dir/outside.c"), -1, "nor a file reached through it");
    expect_eq(write_file(L + "out_dir/made_outside", "x"), 0, "nor a file made through it");
    // The target does not exist yet, so opening the link for writing would create a file outside.
    // The refusal cannot depend on finding something at the other end.
    expect_eq(write_file(L + "dangling", "x"), 0, "a link to a missing file outside is refused");
    // Compared with the size of the file read directly, so that the check still holds after
    // /test/save.c is edited.
    expect_eq(file_size(L + "in_file"), file_size("/test/save.c"), "a link inside the mudlib works");
    expect_eq(text(get_dir(L + "in_dir/save.c")), "({\"save.c\",})", "so does one to a directory");
    // A listing gives the names in the directory itself, so links whose targets are refused appear
    // in it as well.
    expect_eq(text(get_dir(L)),
              "({\"dangling\",\"in_dir\",\"in_file\",\"out_dir\",\"out_file\",})",
              "the links themselves are listed");
}

// Each file holds its own name as its text, so a name that was changed or mixed up with another on
// its way to the disk shows when the file is read back.
void odd_names() {
    string *names = ({ "\x01ctl", "sp ace", "\xffhigh", "new\nline", "quo\"te", "back\\slash",
                       "tab\tbed" });
    mkdir(D + "/odd");
    foreach (string name in names) {
        expect_eq(write_file(D + "/odd/" + name, name, 1), 1, sprintf("%O is written", name));
        expect_eq(read_file(D + "/odd/" + name), name, sprintf("%O is read", name));
        expect(contains(get_dir(D + "/odd/"), name), sprintf("%O is listed", name));
    }
    // Removal has a loop of its own, so that all the odd names exist side by side while they are
    // written, read and listed.
    foreach (string name in names)
        expect_eq(rm(D + "/odd/" + name), 1, sprintf("%O is removed", name));
    expect_eq(sizeof(get_dir(D + "/odd/")), 0, "the directory is empty again");
}

// One file is rewritten for each group of checks, so a group depends on the write just before it
// and cannot be moved alone.
void reading_and_writing() {
    string f = D + "/text", big;
    mixed *cases;
    expect_eq(write_file(f, "one\ntwo\n", 1), 1, "write_file overwrites with flag 1");
    expect_eq(write_file(f, "three\n"), 1, "write_file appends");
    // Lines count from 1, and a start of 0 or below reads from the first line. A count of 0 means
    // up to the end, and a count that is too large stops there: start 3 with 5 lines gives just
    // "three\n". A start after the last line and a negative count both give 0.
    cases = ({
        // start, lines, result
        ({ 0, 0, "one\ntwo\nthree\n" }),
        ({ 1, 1, "one\n" }),
        ({ 2, 0, "two\nthree\n" }),
        ({ 2, 1, "two\n" }),
        ({ 3, 5, "three\n" }),
        ({ 4, 0, 0 }),
        ({ 9, 1, 0 }),
        ({ -5, 1, "one\n" }),
        ({ 1, -1, 0 }),
    });
    foreach (mixed *c in cases)
        expect_eq(read_file(f, c[0], c[1]), c[2], sprintf("read_file(f, %d, %d)", c[0], c[1]));

    write_file(f, "a\nb", 1);
    expect_eq(read_file(f, 2), "b", "the last line needs no newline");
    expect_eq(read_file(f, 3), 0, "but there is no line after it");
    // Covers both cases in one text: the two carriage returns before newlines go, while the one
    // between "c" and "d" stays.
    write_file(f, "a\r\nb\r\nc\rd", 1);
    expect_eq(read_file(f), "a\nb\nc\rd", "a carriage return before a newline is dropped");
    // An empty file is a case of its own: start 10 lies beyond its end, yet the result is "" and
    // not the 0 that a start past the end gives for a file with text.
    write_file(f, "", 1);
    expect_eq(read_file(f, 10, 2), "", "an empty file reads as the empty string");
    // The number is written as four bytes, the highest first: 0x41, 0x00, 0x42, 0x43. The second
    // one is the zero byte that read_file must reject. The file was emptied just before, so
    // nothing else is in it.
    write_buffer(f, 0, 0x41004243);
    expect_eq(catch(read_file(f)), "*Attempted to read '\\0' into string!\n", "a zero byte");
    big = "x";
    // Doubling from 1 stops at 131072, the first power of two that is not below 100001. The text
    // is then written twice, which makes a file of 262144 characters.
    while (sizeof(big) < 100001)
        big += big;
    write_file(f, big, 1);
    write_file(f, big);
    expect_eq(read_file(f), 0, "a file beyond the maximum read size");
    expect_eq(read_file(f, 1, 1), 0, "even one line of it");
    expect_eq(read_file(D), 0, "a directory");
    expect_eq(read_file(D + "/missing"), 0, "a missing file");

    // A refusal by the master is a plain 0, while a permitted file that cannot be opened raises an
    // error. The error names the mode, append or overwrite, according to the flag.
    expect_eq(write_file("/scratch/secret", "x"), 0, "write_file refused");
    expect_eq(catch(write_file(D, "x")),
              "*Wrong permissions for opening file /scratch/files for append.\n\"Is a directory\"\n",
              "write_file that cannot open for appending");
    expect_eq(catch(write_file(D, "x", 1)),
              "*Wrong permissions for opening file /scratch/files for overwrite.\n\"Is a directory\"\n",
              "or for overwriting");
}

// Covers byte access to files and buffers. The file w and the buffer buf are changed step by step,
// so the expected values further down depend on all the writes before them.
void byte_ranges() {
    string f = D + "/bytes", w = D + "/patch", big;
    mixed *reads, *writes, buf;
    write_file(f, "0123456789", 1);
    // Offsets count from 0, negative ones from the end: -3 in these 10 bytes is offset 7. A length
    // of 0 reads to the end, and one that is too long is cut, so ({ 8, 5 }) gives "89". Offset 10
    // is just past the last byte and -11 lies before the first; both give 0.
    reads = ({
        // start, len, result
        ({ 0, 0, "0123456789" }),
        ({ 2, 3, "234" }),
        ({ -3, 0, "789" }),
        ({ -3, 2, "78" }),
        ({ 8, 5, "89" }),
        ({ 10, 1, 0 }),
        ({ -10, 1, "0" }),
        ({ -11, 1, 0 }), // before the beginning
        ({ 0, -1, 0 }),
    });
    foreach (mixed *c in reads)
        expect_eq(read_bytes(f, c[0], c[1]), c[2], sprintf("read_bytes(f, %d, %d)", c[0], c[1]));
    expect_eq(read_bytes(f), "0123456789", "read_bytes of the whole file");
    // The file has just 10 bytes, so the limit is applied to the length asked for and not to what
    // could be read. A length that is too long but within the limit is cut instead.
    expect_eq(catch(read_bytes(f, 0, 10001)), "*Transfer exceeded maximum allowed number of bytes.\n",
              "read_bytes beyond the transfer limit");
    expect_eq(read_bytes(D + "/missing"), 0, "read_bytes of a missing file");
    expect_eq(read_bytes("/scratch/secret"), 0, "read_bytes refused");

    write_file(w, "abcdef", 1);
    // The rows build on each other, since each write changes the same file. Start -2 in 6 bytes is
    // offset 4, so "Z" replaces "e". Start 6 equals the size and appends, which makes 7 bytes.
    // Start 8 would leave a gap and -8 lies before the beginning, so both give 0 and change
    // nothing, as does an empty text.
    writes = ({
        // start, text, result, the file after
        ({ 0, "XY", 1, "XYcdef" }),
        ({ -2, "Z", 1, "XYcdZf" }),
        ({ 6, "!", 1, "XYcdZf!" }),
        ({ 8, "?", 0, "XYcdZf!" }),
        ({ -8, "?", 0, "XYcdZf!" }),
        ({ 0, "", 0, "XYcdZf!" }),
    });
    foreach (mixed *c in writes) {
        expect_eq(write_bytes(w, c[0], c[1]), c[2], sprintf("write_bytes(w, %d, %O)", c[0], c[1]));
        expect_eq(read_file(w), c[3], sprintf("then the file after write_bytes(w, %d, %O)", c[0], c[1]));
    }
    big = "y";
    // Doubling stops at 16384, the first power of two that is not below 10001. The 7 bytes read
    // from w further down show that the refused write left the file alone.
    while (sizeof(big) < 10001)
        big += big;
    expect_eq(write_bytes(w, 0, big), 0, "write_bytes beyond the transfer limit gives 0");
    expect_eq(write_bytes(D + "/fresh", 0, "hi"), 1, "write_bytes makes a missing file");
    expect_eq(read_file(D + "/fresh"), "hi", "with the bytes");
    expect_eq(write_bytes("/scratch/secret", 0, "x"), 0, "write_bytes refused");
    // The first 32 characters are exactly the part that names the argument and the efun; whatever
    // the message says after them is not compared.
    expect_eq(catch(write_bytes(w, 0, 0))[0..31], "*Bad argument 3 to write_bytes()",
              "write_bytes of the number 0");

    // The kind of result follows the source: a file gives a buffer, a buffer gives a string. The 7
    // bytes are "XYcdZf!", left by the writes above.
    buf = read_buffer(w);
    expect_eq(sizeof(buf), 7, "read_buffer of a file gives its bytes");
    expect_eq(read_buffer(buf, 1, 2), "Yc", "read_buffer of a buffer gives a string");
    // The zero bytes take offsets 0 to 3 and leave "Zf!" at 4 to 6. Read as a string from 0, the
    // buffer now ends at once, so the second read starts at 4 to see the rest.
    expect_eq(write_buffer(buf, 0, 0), 1, "write_buffer of 0 into a buffer");
    expect_eq(read_buffer(buf), "", "writes four zero bytes");
    expect_eq(read_buffer(buf, 4), "Zf!", "and nothing more");
    // Offsets 5 to 8 would be needed and the buffer ends at 6. A buffer does not grow, unlike a
    // file.
    expect_eq(write_buffer(buf, 5, 0), 0, "four bytes that do not fit");
    expect_eq(write_buffer(buf, 0, "ab"), 1, "a string into a buffer");
    expect_eq(read_buffer(buf, 0, 2), "ab", "gives its bytes");
    // The number 0 is an error for a file, although the same call on a buffer writes four zero
    // bytes.
    expect_eq(catch(write_buffer(w, 0, 0)), "*Bad Argument 3 to write_buffer()\n",
              "write_buffer of 0 into a file");
    expect_eq(write_buffer(w, 0, 0x41424344), 1, "a number into a file");
    expect_eq(read_bytes(w, 0, 4), "ABCD", "is its four bytes, the highest first");
    // All 7 bytes of buf go to offset 4: "ab", two zero bytes and "Zf!". The file then has 11
    // bytes, but a string made from it stops after "ABCDab".
    expect_eq(write_buffer(w, 4, buf), 1, "a buffer into a file");
    expect_eq(read_bytes(w, 4, 2), "ab", "is its bytes");
    expect_eq(read_bytes(w), "ABCDab", "a string ends at the first zero byte");
    expect_eq(read_buffer(D + "/missing"), 0, "read_buffer of a missing file");
}

void sizes() {
    string e = D + "/empty", two = D + "/two", one = D + "/one";
    mixed *cases;
    write_file(e, "", 1);
    write_file(two, "a\nb\n", 1);
    write_file(one, "a\nb", 1);
    // file_length counts newlines, so "a\nb" has length 1 although read_file gives a second line
    // for such a file. For a directory both efuns give -2. A missing file and a refused one both
    // give -1.
    cases = ({
        // file, file_size, file_length
        ({ e, 0, 0 }),
        ({ two, 4, 2 }),
        ({ one, 3, 1 }),
        ({ D, -2, -2 }),
        ({ D + "/missing", -1, -1 }),
        ({ "/scratch/secret", -1, -1 }),
    });
    foreach (mixed *c in cases) {
        expect_eq(file_size(c[0]), c[1], sprintf("file_size(%O)", c[0]));
        expect_eq(file_length(c[0]), c[2], sprintf("file_length(%O)", c[0]));
    }
}

// Builds two directories: "list" for the forms of a path and for stat, "glob" for the pattern
// matcher. managing() later uses "list" as a target, so it must stay.
void listings() {
    string L = D + "/list", G = D + "/glob";
    mixed *cases, *long, *globs, *st;
    mkdir(L);
    mkdir(L + "/sub");
    // The names are created out of order, so that a sorted listing cannot come from the order of
    // creation. Each file holds its own name, hence the size of 3 for a.c below.
    foreach (string name in ({ "b.c", "a.c", "c.txt" }))
        write_file(L + "/" + name, name, 1);
    // Without a trailing slash the path names one entry, and the listing is that entry, even for a
    // directory. With "/" or "/." it is the contents without "." and "..", which the pattern "*"
    // does include. No match gives an empty array; a missing or refused directory gives 0.
    cases = ({
        // path, listing
        ({ L, "({\"list\",})" }),
        ({ L + "/", "({\"a.c\",\"b.c\",\"c.txt\",\"sub\",})" }),
        ({ L + "/.", "({\"a.c\",\"b.c\",\"c.txt\",\"sub\",})" }),
        ({ L + "/*.c", "({\"a.c\",\"b.c\",})" }),
        ({ L + "/?.c", "({\"a.c\",\"b.c\",})" }),
        ({ L + "/*", "({\".\",\"..\",\"a.c\",\"b.c\",\"c.txt\",\"sub\",})" }),
        ({ L + "/x*", "({})" }),
        ({ L + "/a.c", "({\"a.c\",})" }),
        ({ L + "/sub", "({\"sub\",})" }),
        ({ D + "/nodir/*.c", "0" }),
        ({ "/scratch/secret/", "0" }),
    });
    foreach (mixed *c in cases)
        expect_eq(text(get_dir(c[0])), c[1], sprintf("get_dir(%O)", c[0]));
    // With -1 each entry is an array of name, size and modification time. The order is still by
    // name, so index 0 is a.c and index 3 is the directory sub.
    long = get_dir(L + "/", -1);
    expect_eq(text(long[0][0..1]), "({\"a.c\",3,})", "get_dir with -1: name and size");
    expect_eq(long[3][1], -2, "a directory's size is -2");
    expect(long[0][2] > 0, "and a modification time");
    expect_eq(get_dir(L + "/sub", -1)[0][1], -2, "the entry of a directory itself");
    expect(contains(get_dir("/"), "test"), "get_dir of the root");

    mkdir(G);
    write_file(G + "/a", "", 1);
    write_file(G + "/*star", "", 1);
    // This long name makes the patterns of twenty "*a" expensive: a matcher that tries every way
    // to place the stars on 200 letters would practically never finish, above all when the final
    // "b" cannot match.
    write_file(G + "/" + repeat("a", 200), "", 1);
    // A backslash makes the next character literal, so "\\*star" finds the file whose name starts
    // with a star. A backslash at the end has nothing to protect, and the pattern matches nothing.
    globs = ({
        // pattern, matches
        ({ "a*", "({\"a\",\"" + repeat("a", 200) + "\",})" }),
        ({ "a**", "({\"" + repeat("a", 200) + "\",})" }), // an inner "*" never matches the end
        ({ "\\*star", "({\"*star\",})" }),
        ({ "a\\", "({})" }),
        ({ repeat("*a", 20) + "*b", "({})" }),
        ({ repeat("*a", 20) + "*", "({\"" + repeat("a", 200) + "\",})" }),
    });
    foreach (mixed *c in globs)
        expect_eq(text(get_dir(G + "/" + c[0])), c[1], sprintf("get_dir with the pattern %O", c[0]));

    // For a file, stat gives size, modification time and load time. The last is 0 for a.c, which
    // is never loaded.
    st = stat(L + "/a.c");
    expect_eq(st[0], 3, "stat of a file: its size");
    expect(st[1] > 0, "its modification time");
    expect_eq(st[2], 0, "no object is loaded from it");
    // The object has to exist before the next check, as the load time comes from it.
    load_object("/test/obj/plain");
    expect(stat("/test/obj/plain.c")[2] > 0, "stat of a loaded object's file: its load time");
    expect_eq(text(stat(L + "/")), "({\"a.c\",\"b.c\",\"c.txt\",\"sub\",})",
              "stat of a directory: its listing");
    expect_eq(stat("/scratch/secret"), 0, "stat refused");
}

// Covers making, removing, moving, linking and copying. The file a is used throughout: steps that
// move it put it back, and its text goes from "A" to "O" to "H".
void managing() {
    string a = D + "/manage_a";
    // The efuns run while this array is built, from top to bottom, and the loop below just
    // compares the results. The order of the rows is therefore the test: the second mkdir finds
    // the directory of the first, and rmdir succeeds once rm has emptied it.
    mixed *dirs = ({
        // efun result, what it did
        ({ mkdir(D + "/m"), 1, "mkdir" }),
        ({ mkdir(D + "/m"), 0, "mkdir of an existing directory" }),
        ({ write_file(D + "/m/x", "x"), 1, "a file in it" }),
        ({ rmdir(D + "/m"), 0, "rmdir of a directory that is not empty" }),
        ({ rm(D + "/m/x"), 1, "rm" }),
        ({ rm(D + "/m/x"), 0, "rm of a missing file" }),
        ({ rm(D + "/m"), 0, "rm of a directory" }),
        ({ rmdir(D + "/m"), 1, "rmdir" }),
        ({ rmdir(D + "/m"), 0, "rmdir of a missing directory" }),
        ({ mkdir("/scratch/readonly"), 0, "mkdir refused" }),
        ({ rm("/scratch/secret"), 0, "rm refused" }),
        ({ rmdir("/scratch/secret"), 0, "rmdir refused" }),
    });
    foreach (mixed *c in dirs)
        expect_eq(c[0], c[1], c[2]);

    // The directory itself is allowed, but the master refuses writes to names inside it. It serves
    // to show that the final name is judged when the target is a directory.
    mkdir("/scratch/box");
    mkdir(D + "/into");
    // A directory with the name of the file moved later, put here to be in that file's way.
    mkdir(D + "/into/" + "manage_b");
    write_file(a, "A", 1);
    // Success is 0 for rename and link and a refusal is 1, the reverse of rm, mkdir and
    // write_file. Other failures raise an error.
    expect_eq(rename(a, D + "/manage_b"), 0, "rename");
    expect_eq(file_size(a), -1, "the old name is gone");
    expect_eq(read_file(D + "/manage_b"), "A", "the new one holds the file");
    // The directory "list" is made by listings(), so that function has to run before this one. The
    // file keeps its last name inside it.
    expect_eq(rename(D + "/manage_b", D + "/list"), 0, "rename onto a directory");
    expect_eq(read_file(D + "/list/manage_b"), "A", "moves the file into it");
    // Moves the file back to a, where the next steps expect it.
    rename(D + "/list/manage_b", a);
    write_file(D + "/other", "O", 1);
    expect_eq(rename(D + "/other", a), 0, "rename onto an existing file");
    expect_eq(read_file(a), "O", "replaces it");
    expect_eq(rename(a, "/scratch/readonly"), 1, "rename to a refused target");
    expect_eq(rename("/scratch/secret", D + "/x"), 1, "rename of a refused source");
    // The path to be judged is /scratch/box/manage_a, made from the directory and the source's
    // last name.
    expect_eq(rename(a, "/scratch/box"), 1, "rename into a directory where the new name is refused");
    expect_eq(read_file(a), "O", "leaves the file where it was");
    expect_eq(catch(rename(D + "/missing", D + "/x")), "*/scratch/files/missing: lstat failed\n",
              "rename of a missing file");
    // Some of these messages end in a newline and some do not. They are compared exactly, so the
    // expected texts must keep that difference.
    expect_eq(catch(rename(a, a)), "*`/scratch/files/manage_a' and `/scratch/files/manage_a' are the same file",
              "rename onto itself");
    // The file needs the last name manage_b here, so that its target inside "into" is the
    // directory made above. It gets its old name back afterwards.
    rename(a, D + "/manage_b");
    expect_eq(catch(rename(D + "/manage_b", D + "/into")),
              "*/scratch/files/into/manage_b: cannot overwrite directory", "rename over a directory");
    rename(D + "/manage_b", a);
    mkdir(D + "/d1");
    expect_eq(catch(rename(D + "/d1", D + "/d1/inner")),
              "*cannot move `/scratch/files/d1' to `/scratch/files/d1/inner'\n",
              "rename of a directory into itself");

    expect_eq(link(a, D + "/hard"), 0, "link");
    // Overwriting writes into the existing file and does not put a new one in its place; otherwise
    // a would still hold "O". From here on a holds "H", which the copies below expect.
    write_file(D + "/hard", "H", 1);
    expect_eq(read_file(a), "H", "both names are one file");
    expect_eq(link(a, D + "/x_nolink"), 1, "link refused by valid_link");
    expect_eq(file_size(D + "/x_nolink"), -1, "makes nothing");
    expect_eq(catch(link(a, D + "/hard")), "*`/scratch/files/manage_a' and `/scratch/files/hard' are the same file",
              "link onto the same file");
    write_file(D + "/taken", "T", 1);
    // Unlike rename, link does not replace a file that already has the target name.
    expect_eq(catch(link(a, D + "/taken")),
              "*cannot link `/scratch/files/manage_a' to `/scratch/files/taken'\n",
              "link onto another file");
    expect_eq(link(a, "/scratch/readonly"), 1, "link to a refused target");

    // cp gives 1 for success, -1 when the source is refused or is a directory, and -2 when the
    // target is refused or cannot be made. A missing source is an error instead.
    expect_eq(cp(a, D + "/copy"), 1, "cp");
    expect_eq(read_file(D + "/copy"), "H", "copies the text");
    expect_eq(cp(a, D + "/into"), 1, "cp into a directory");
    expect_eq(read_file(D + "/into/manage_a"), "H", "under the source's name");
    expect_eq(cp("/scratch/secret", D + "/copy"), -1, "cp of a refused source");
    expect_eq(cp(a, "/scratch/readonly"), -2, "cp to a refused target");
    expect_eq(cp(a, "/scratch/box"), -2, "cp into a directory where the new name is refused");
    expect_eq(cp(D + "/list", D + "/copy"), -1, "cp of a directory");
    expect_eq(cp(a, D + "/nodir/x"), -2, "cp to a target that cannot be made");
    expect_eq(catch(cp(D + "/missing", D + "/copy")), "*/scratch/files/missing: lstat failed\n",
              "cp of a missing file");
    // "hard" is still a second name of a. Opening the target for writing would empty the source
    // before it was read, so the text is checked again afterwards.
    expect_eq(catch(cp(a, D + "/hard")), "*`/scratch/files/manage_a' and `/scratch/files/hard' are the same file",
              "cp onto the same file");
    expect_eq(read_file(a), "H", "leaves it whole");
}

// The two mkdir calls come first because the tests write below these directories; their results
// are ignored, so the directories may exist already. listings() must come before managing(), which
// moves a file into the directory it makes.
void run() {
    mkdir("/scratch");
    mkdir(D);
    path_checks();
    symbolic_links();
    odd_names();
    reading_and_writing();
    byte_ranges();
    sizes();
    listings();
    managing();
}
