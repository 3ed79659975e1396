// Values as one line of text, so that results compare with expect_eq:
// arrays and mappings written out in full, mapping entries sorted by their
// text (the traversal order of a mapping is not part of these checks).

string join(string *parts) {
    string s = "";
    foreach (string p in parts)
        s += (s == "" ? "" : ", ") + p;
    return s;
}

string show(mixed v) {
    string text = sprintf("%O", v);
    string *parts = ({ });
    if (text[0..1] == "({") {
        foreach (mixed x in v)
            parts += ({ show(x) });
        return sizeof(parts) ? "({ " + join(parts) + " })" : "({ })";
    }
    if (text[0..1] == "([") {
        foreach (mixed k, mixed x in v)
            parts += ({ show(k) + ": " + show(x) });
        return sizeof(parts) ? "([ " + join(sort_array(parts, 1)) + " ])" : "([ ])";
    }
    return text;
}
