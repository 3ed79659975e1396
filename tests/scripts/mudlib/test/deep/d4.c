// Link 4 of a chain of nine inherits.
inherit "/test/deep/d5";
