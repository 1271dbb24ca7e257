# routines tests
