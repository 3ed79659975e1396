// Included at the top of every file of the demo world.
#ifndef GLOBALS_H
#define GLOBALS_H

#define TOWN "/d/town/"
#define ROOM "/std/room"
#define OBJECT "/std/object"
#define CONTAINER "/std/container"
#define LIVING "/std/living"
#define PLAYER "/std/player"
#define HANDS "/std/hands"

#endif
