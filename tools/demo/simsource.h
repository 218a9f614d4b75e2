// simsource.h - TEVRASIM.DS where the TWAIN manager finds it, loaded and
// bound before the manager lists it, for the programs that play the
// operator at the simulated TWAIN source (the demo, the benchmark); and the
// simulated TWAIN 2 manager for those that run through it.
#ifndef SIMSOURCE_H
#define SIMSOURCE_H

#include <string>
#include "simdsm.h"
#include "simtwain.h"

// Installs TEVRASIM.DS from beside the program as C:\windows\twain_32\sane.ds
// (twain_64 in a 64-bit program: the one file Wine's manager loads a source
// from) when no source is there, loads it and binds its control functions.  False with the reason in *why.
bool BindSimSource(SimTwainApi* api, std::string* why);

// Loads the simulated TWAIN 2 manager from the build's simdsm folder beside
// the program, so that TEVRATWAIN.DLL's LoadLibrary("TWAINDSM.DLL") finds
// it, and binds its control functions.  False with the reason in *why.
bool BindSimManager(SimDsmApi* api, std::string* why);

#endif
