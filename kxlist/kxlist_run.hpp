#pragma once

// The whole run of kxlist; returns the exit status.
int kxlist_main(int argc, char** argv);
