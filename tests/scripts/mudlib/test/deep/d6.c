// Link 6 of a chain of nine inherits.
inherit "/test/deep/d7";
