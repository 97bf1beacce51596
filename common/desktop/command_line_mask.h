#pragma once
// The command line as the log may show it. The arguments are read in the option parser's way
// (long names and their unambiguous beginnings, "=" or the next argument as the value, letter
// clusters, "--"), and only what cannot carry a credential is shown: option names the parser
// knows (a misspelt name too, but never its value), the values of its plain options when they
// are plain (a host only when it is a host name), and of launch URLs what mask_launch_url shows.
// Everything else - credential values, values of unknown or misspelt options, letters after an
// unknown one, other arguments - is masked or shown by its length. Any thread.

#include <string>
#include <vector>

// Each argument after the program path, masked.
std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments);
