// Inherits /test/pr/a along two paths.
inherit "/test/pr/b";
inherit "/test/pr/c";
