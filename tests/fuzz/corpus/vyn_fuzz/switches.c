// Switches on numbers, ranges, strings and the default.
string kind(mixed v) {
    switch (v) {
    case 0:
        return "zero";
    case 1..9:
        return "small";
    case 10:
    case 11:
        return "ten-ish";
    default:
        return "other";
    }
}

int words(string s) {
    switch (s) {
    case "a":
        return 1;
    // The label is a constant expression; "bc" from create matches it.
    case "b" + "c":
        return 2;
    case 0:
        return 3;
    }
    return 0;
}

void create() {
    foreach (mixed v in ({ 0, 5, 10, 99, -1 }))
        kind(v);
    foreach (string s in ({ "a", "bc", "x" }))
        switch (words(s)) {
        case 1:
            break;
        default:
            // continue belongs to the foreach around the switch, while the break above leaves only
            // the switch.
            continue;
        }
}
