// A shared library that loads but is no game module: it lacks game_create.
extern "C" __attribute__((visibility("default"))) int not_a_game() { return 0; }
