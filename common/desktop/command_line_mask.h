#pragma once
// The client's command line as the log may show it, and as other local users may see it. The
// arguments are read in the option parser's way (long names and their unambiguous beginnings,
// "=" or the next argument as the value, letter clusters, "--"), and only what cannot carry a
// credential is shown: option names the parser knows (a misspelt name too, but never its
// value), the values of its plain options when they are plain (a host only when it is a host
// name), and of launch URLs what mask_launch_url shows. Everything else - credential values,
// values of unknown or misspelt options, letters after an unknown one, other arguments - is
// masked or shown by its length. Any thread.

#include <string>
#include <vector>

// Each argument after the program path, masked.
std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments);

// Overwrites, in the arguments after the program path, every byte that MaskCredentials shows as
// "***" and the credential values of every launch URL among them (in an option's value too).
// Linux shows a process's argument memory to every local user (/proc/<pid>/cmdline): the
// program reads its arguments, keeps its own copy, then scrubs the original. The arguments keep
// their lengths.
void ScrubCredentials(int argc, char* argv[]);

// Overwrites the credential values of every launch URL among the arguments after the program
// path: the scrub of a program whose only credentials are those of a launch URL it is handed.
void ScrubLaunchUrls(int argc, char* argv[]);
