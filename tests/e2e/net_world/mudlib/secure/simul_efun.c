// No simul_efuns in the network test world.
